// trelvane-bench-copy SOURCE TARGET: the durable copy on Windows that the
// conversion is measured against under Wine, as cat + fsync is on Linux:
// the source read and the target written in 1 MiB blocks, then flushed with
// FlushFileBuffers. Exit status 0, or 1 with the failing call on stderr.

#include <windows.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trelvane-bench-copy SOURCE TARGET\n");
    return 2;
  }
  const HANDLE source = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const HANDLE target =
      ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE || target == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "trelvane-bench-copy: cannot open (error %lu)\n", ::GetLastError());
    return 1;
  }
  std::vector<char> block(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(source, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      std::fprintf(stderr, "trelvane-bench-copy: read failed (error %lu)\n", ::GetLastError());
      return 1;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!::WriteFile(target, block.data(), got, &put, nullptr) || put != got) {
      std::fprintf(stderr, "trelvane-bench-copy: write failed (error %lu)\n", ::GetLastError());
      return 1;
    }
  }
  if (!::FlushFileBuffers(target)) {
    std::fprintf(stderr, "trelvane-bench-copy: flush failed (error %lu)\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(source);
  ::CloseHandle(target);
  return 0;
}

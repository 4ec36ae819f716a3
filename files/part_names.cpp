/*
 * Makes the hidden part-file names used beside a target: a prefix fixed by the target's file name,
 * then eight random hex digits, then ".part". CreatePartFile and KeepUnderPartName each draw a
 * fresh name and retry on NameTaken, so a clash with an existing file only costs another draw.
 */
#include "files/part_names.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "files/file_error.h"
#include "files/path_text.h"

namespace trelvane {
namespace {

// Names tried before a name that is always taken counts as a failure.
constexpr int kNameAttempts = 100;

// A fresh hidden name beside `target`, of the form PartNamePrefix describes.
std::filesystem::path NewPartName(const std::filesystem::path& target) {
  // One generator per thread, seeded once from random_device mixed with the clock, so threads
  // never share its state and need no lock.
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kDigits[] = "0123456789abcdef";
  // The eight digits take the low 32 bits of the draw, four bits each, lowest nibble first: bits
  // ending in 0xa3 give a suffix starting "3a".
  std::string suffix(8, '0');
  std::uint64_t bits = random();
  for (char& c : suffix) {
    c = kDigits[bits & 15];
    bits >>= 4;
  }
  return Join(target.parent_path(), PartNamePrefix(target) + suffix + ".part");
}

}  // namespace

std::string PartNamePrefix(const std::filesystem::path& target) {
  // FNV-1a of the name: the same target always gets the same prefix.
  const std::string name = target.filename().string();
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char digits[9];
  // "%08x" pads to exactly eight digits, so every prefix has the same length.
  std::snprintf(digits, sizeof digits, "%08x", hash);
  return std::string(".trelvane-") + digits + "-";
}

platform::NativeFile CreatePartFile(const std::filesystem::path& target, platform::Rights rights,
                                    std::filesystem::path& part) {
  // Attempts 0 to 99 retry after NameTaken, so up to 101 names are tried before the last clash
  // becomes a FileError.
  for (int attempt = 0;; ++attempt) {
    part = NewPartName(target);
    try {
      return platform::CreateNew(part, rights);
    } catch (const platform::NameTaken& taken) {
      if (attempt < kNameAttempts) continue;
      throw FileError(target, "create", taken.reason());
    } catch (const FileError& error) {
      // Any other failure is thrown at once, named after `target` rather than the hidden part
      // name. NameTaken derives from FileError but is caught first.
      throw FileError(target, "create", error.reason());
    }
  }
}

std::filesystem::path KeepUnderPartName(const std::filesystem::path& file) {
  // Unlike CreatePartFile, the last NameTaken is rethrown as it is, since KeepSecondName already
  // names `file`.
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path part = NewPartName(file);
    try {
      platform::KeepSecondName(file, part);
      return part;
    } catch (const platform::NameTaken&) {
      if (attempt < kNameAttempts) continue;
      throw;
    }
  }
}

}  // namespace trelvane

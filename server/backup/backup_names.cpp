/*
 * Builds archive names from a time, a kind and a sequence number, and takes them apart again. One
 * table links kinds and their texts in both directions, so a new kind needs a row there. Parsing
 * checks the layout by position, then the digits, then the ranges, and finally rebuilds the name
 * and compares it with the input, so ParseArchiveName accepts only what ArchiveName would write.
 */
#include "backup/backup_names.h"

#include <cstdio>

#include "common/text.h"

namespace varenda::backup {
namespace {

struct TKindName {
  TBackupKind Kind;
  std::string_view Text;
};

constexpr TKindName kKinds[] = {
    {TBackupKind::Daily, "daily"},          {TBackupKind::Monthly, "monthly"},
    {TBackupKind::Manual, "manual"},        {TBackupKind::PreRestore, "pre-restore"},
    {TBackupKind::PreUpdate, "pre-update"},
};

// Empty text is not a number here, which lets the parser look at digits[0] after this check.
bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// Expects digits only and has no overflow check; the callers pass at most four, so the result
// stays within 9999.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits)
    value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::string_view KindText(TBackupKind kind) {
  for (const TKindName& entry : kKinds) {
    if (entry.Kind == kind)
      return entry.Text;
  }
  // Reached only by a value that has no row in the table.
  return "manual";
}

std::optional<TBackupKind> KindFromText(std::string_view text) {
  for (const TKindName& entry : kKinds) {
    if (entry.Text == text)
      return entry.Kind;
  }
  return std::nullopt;
}

bool IsScheduled(TBackupKind kind) {
  return kind == TBackupKind::Daily || kind == TBackupKind::Monthly;
}

std::string ArchiveName(TDateTime when, TBackupKind kind, int sequence) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.Year(), when.Month(),
                when.Day(), when.Hour(), when.Minute(), when.Second());
  std::string name = std::string(kArchivePrefix) + stamp + "-" + std::string(KindText(kind));
  // Sequence 1 adds nothing, so the first archive of a second ends "-daily.zip" and the next
  // "-daily-2.zip".
  if (sequence > 1)
    name += "-" + std::to_string(sequence);
  return name + std::string(kArchiveExtension);
}

std::optional<TArchiveName> ParseArchiveName(std::string_view name) {
  if (!StartsWith(name, kArchivePrefix) || !EndsWith(name, kArchiveExtension))
    return std::nullopt;
  // The length cannot wrap below zero: the prefix contains no dot, so it cannot overlap the
  // extension in a short name.
  std::string_view rest = name.substr(
      kArchivePrefix.size(), name.size() - kArchivePrefix.size() - kArchiveExtension.size());
  // yyyymmdd-hhnnss-kind[-n]
  if (rest.size() < 17 || rest[8] != '-' || rest[15] != '-')
    return std::nullopt;
  const std::string_view date = rest.substr(0, 8);
  const std::string_view time = rest.substr(9, 6);
  if (!AllDigits(date) || !AllDigits(time))
    return std::nullopt;
  std::string_view tail = rest.substr(16);
  int sequence = 1;
  // The whole tail is tried first because some kinds contain a dash themselves. "pre-restore"
  // matches here; "pre-restore-2" does not, and is split at its last dash into "pre-restore" and
  // 2.
  std::optional<TBackupKind> kind = KindFromText(tail);
  if (!kind) {
    const size_t dash = tail.rfind('-');
    if (dash == std::string_view::npos)
      return std::nullopt;
    const std::string_view digits = tail.substr(dash + 1);
    if (!AllDigits(digits) || digits.size() > 4 || digits[0] == '0')
      return std::nullopt;
    sequence = Number(digits);
    kind = KindFromText(tail.substr(0, dash));
    // A "-1" ending is refused, since the first archive of a second is written without a number.
    if (!kind || sequence < 2)
      return std::nullopt;
  }
  const int year = Number(date.substr(0, 4));
  const int month = Number(date.substr(4, 2));
  const int day = Number(date.substr(6, 2));
  const int hour = Number(time.substr(0, 2));
  const int minute = Number(time.substr(2, 2));
  const int second = Number(time.substr(4, 2));
  // Ranges are checked before the date is built, so a text such as 20260230 ends here.
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  TArchiveName parsed;
  parsed.Name = std::string(name);
  parsed.When = TDateTime::FromParts(year, month, day, hour, minute, second);
  parsed.Kind = *kind;
  parsed.Sequence = sequence;
  // Only the one spelling ArchiveName writes: no leading zeros hidden in another form.
  if (ArchiveName(parsed.When, parsed.Kind, sequence) != name)
    return std::nullopt;
  return parsed;
}

}  // namespace varenda::backup

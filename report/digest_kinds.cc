/*
 * Turns digest kinds into names and back; the reverse lookup compares exact, case-sensitive text
 * against the same switch, so the two directions agree.
 */
#include "report/digest_kinds.h"

std::string_view DigestKindName(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5:
      return "md5";
    case DigestKind::Sha1:
      return "sha1";
    case DigestKind::Sha256:
      return "sha256";
  }
  return "";
}

std::optional<DigestKind> DigestKindOf(std::string_view name) {
  for (const DigestKind kind : kDigestKinds) {
    if (DigestKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

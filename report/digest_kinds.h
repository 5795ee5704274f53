#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The digests --hash asks for, in the order they are written (md5 before sha1, as fiwalk).
enum class DigestKind : uint8_t { Md5, Sha1, Sha256 };

inline constexpr std::array<DigestKind, 3> kDigestKinds = {DigestKind::Md5, DigestKind::Sha1,
                                                           DigestKind::Sha256};

// "md5", "sha1", "sha256": the names --hash takes, the JSON's keys and DFXML's types.
std::string_view DigestKindName(DigestKind kind);
std::optional<DigestKind> DigestKindOf(std::string_view name);

// The tape signature of generic TAR tapes, shared by recognition and the scan.
#pragma once

#include "vnservice/CStatus.h"
#include "win/WideString.h"

#include <cstddef>
#include <cstdint>

class CGenericTarFileSystemOperation;
class CGenericTarFile;
struct TarHeaderBlock;

// Whether a tape whose entries open with the header `lead` may be known by its first member rather than
// by that header, whose headers are then read on to: where the lead names no member of its own or may
// name it cut or carry no time (a GNU long name or link target, a pax global header, a pax header, a
// continuation).
bool FirstMemberMayNameTape(const TarHeaderBlock& lead);
// Fills the operation's SignatureNumber and LabelId: from the first member's headers (`member`, null when
// none was read) where the lead's header does not name the tape, else from the lead alone. A pax header
// dated as its member whose name holds the member's whole name names the tape, as it always has; the other
// leads that FirstMemberMayNameTape takes do not. The member's whole name and its own
// header's time make the signature, and its header block too where it carries no time or a GNU name field
// full, which may hold a long name cut; and a continuation before it.
CStatus MakeTapeSignature(CGenericTarFileSystemOperation& operation, const TarHeaderBlock& lead,
                          const CGenericTarFile* member);
// Seconds since 1970 (negative before) as UTC "YYYY-MM-DD HH:MM:SS"; empty outside the years 1 to 3000.
WString FormatGmt(std::int64_t seconds);
// 64-bit FNV-1a over the name's UTF-16 code units, low byte first.
std::uint64_t HashName(WStringView name);
// Continues a 64-bit FNV-1a hash over the bytes.
std::uint64_t HashBytes(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size);

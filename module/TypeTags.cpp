#include "TypeTags.h"

namespace zot {
namespace {

const unsigned char kPart[] = {'P', 'A', 'R', 'T'};
const unsigned char kFile[] = {'F', 'I', 'L', 'E'};
const unsigned char kDbms[] = {'D', 'B', 'M', 'S'};

// Built at load in definition order; the runtime registers each destruction on the
// library's exit list right after the construction, so unloading destroys them in
// reverse order: DBMS, FILE, PART. These are the library's only dynamic
// initialisation: the loader running it is the whole of the entry at load, and ELF
// has no per-thread library notifications to turn off.
const _SEQUENCE_octet g_partTag(sizeof kPart, kPart);
const _SEQUENCE_octet g_fileTag(sizeof kFile, kFile);
const _SEQUENCE_octet g_dbmsTag(sizeof kDbms, kDbms);

}  // namespace

const _SEQUENCE_octet& PartTypeTag() { return g_partTag; }
const _SEQUENCE_octet& FileTypeTag() { return g_fileTag; }
const _SEQUENCE_octet& DbmsTypeTag() { return g_dbmsTag; }

}  // namespace zot

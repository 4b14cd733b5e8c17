// The library's one export macro. The library is built with hidden visibility; only
// what carries this macro reaches its dynamic symbol table.
#pragma once

#define ZOTPRSEXPORT_API __attribute__((visibility("default")))

// The export macro of libZOTPrsExportFiles. The library is built with hidden
// visibility; only what carries this macro reaches its dynamic symbol table.
#pragma once

#define ZOTPRSEXPORTFILES_API __attribute__((visibility("default")))

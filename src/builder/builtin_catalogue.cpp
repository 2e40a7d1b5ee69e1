// The built-in industry catalogue: data/industries.txt embedded at build time (the build
// passes its path as ZORVIK_INDUSTRIES_TXT and rebuilds this file when it changes).
#include <string_view>

#include "builder/catalogue_text.h"

#ifndef ZORVIK_INDUSTRIES_TXT
#error "ZORVIK_INDUSTRIES_TXT must name the catalogue text file"
#endif

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl zorvik_builtin_catalogue_begin\n"
    ".hidden zorvik_builtin_catalogue_begin\n"
    "zorvik_builtin_catalogue_begin:\n"
    ".incbin \"" ZORVIK_INDUSTRIES_TXT
    "\"\n"
    ".globl zorvik_builtin_catalogue_end\n"
    ".hidden zorvik_builtin_catalogue_end\n"
    "zorvik_builtin_catalogue_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const char zorvik_builtin_catalogue_begin[];
extern "C" const char zorvik_builtin_catalogue_end[];

namespace zorvik {

std::string_view builtinCatalogueText() {
    return std::string_view(
        zorvik_builtin_catalogue_begin,
        static_cast<std::size_t>(zorvik_builtin_catalogue_end - zorvik_builtin_catalogue_begin));
}

}  // namespace zorvik

// Names of page files from a pattern: the first %d of the pattern (or %0Nd, zero-padded
// to N digits) is the page number and %% a single %. A pattern without %d gets "-N"
// before its extension. The pattern is never handed to printf.
#pragma once

#include <string>

// The file name of page n.
std::string page_file_name(const std::string& pattern, int n);

// Whether some page number from 1 up gives name, compared as written (call it with the
// pattern and the name resolved the same way).
bool pattern_can_give(const std::string& pattern, const std::string& name);

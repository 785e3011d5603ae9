// pixconv --info: nothing converted; a line for each page of each input, as text or as
// one JSON object per line for scripts.
#pragma once

#include <cstdio>
#include <string>

#include "convert/fax_pages.h"

class InfoReport : public PageConsumer {
public:
    InfoReport(std::string file, bool json, std::FILE* out) : file_(std::move(file)), json_(json), out_(out) {}
    bool wants(int) const override { return false; }  // counting needs no rows
    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    // The text read on the page take_page() is given next, for its JSON object (nullptr: none).
    void set_text(const std::string* text) { text_ = text; }

private:
    std::string file_;
    bool json_;
    std::FILE* out_;
    const std::string* text_ = nullptr;
};

// s as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& s);

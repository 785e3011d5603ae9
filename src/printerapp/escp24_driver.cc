#include "printerapp/escp24_driver.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "band/grey_dither.h"
#include "printerapp/carriages.h"
#include "printerapp/icons.h"
#include "printerapp/lp_device.h"
#include "printerapp/picture_job.h"
#include "printerapp/print_path.h"
#include "printerapp/raster_job.h"
#include "printerapp/test_page.h"

namespace {

constexpr int kDpi = 180;
constexpr int kMargin = 635;  // a quarter inch, in hundredths of a millimetre
// Fanfold paper on the tractor, and single sheets.
constexpr const char* kMediaTypes[] = {"continuous", "stationery"};

// The printer answers an identify request with its bell.
void sound_bell(pappl_printer_t* printer, pappl_identify_actions_t, const char*) {
    pappl_device_t* device = papplPrinterOpenDevice(printer);
    if (device == nullptr) return;  // busy printing: it is being identified anyway
    constexpr unsigned char kBell = 0x07;
    papplDeviceWrite(device, &kBell, 1);
    papplDeviceFlush(device);
    papplPrinterCloseDevice(printer);
}

// The ribbon, the one supply; a 24-pin printer cannot say how much of it is left.
void report_ribbon(pappl_printer_t* printer) {
    pappl_supply_t ribbon{};
    ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
    std::strncpy(ribbon.description, "Black ribbon", sizeof ribbon.description - 1);
    ribbon.is_consumed = true;
    ribbon.level = -1;
    ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    papplPrinterSetSupplies(printer, 1, &ribbon);
}

// What PAPPL hands over whole as the drivers' own format (application/octet-stream):
// raster that did not come as a stream, and data that neither PAPPL nor the fax type
// recognised, which the printer is not sent blind.
bool print_whole_document(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const char* format = papplJobGetFormat(job);
    if (format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0))
        return refuse_unstreamed_raster(job, options, device);
    return end_job_with_message(
        job, "the document is of no format this printer prints (fax data, PWG or Apple raster, JPEG, PNG)", true);
}

bool update_status(pappl_printer_t* printer) {
    report_ribbon(printer);
    report_device_state(printer);
    return true;
}

void fill_media(const Carriage& c, pappl_pr_driver_data_t* data) {
    data->num_media = static_cast<int>(c.media.size());
    for (std::size_t i = 0; i < c.media.size(); ++i) data->media[i] = c.media[i].pwg;
    data->left_right = kMargin;
    data->bottom_top = kMargin;
    data->num_source = 1;
    data->source[0] = "main";
    data->num_type = static_cast<int>(std::size(kMediaTypes));
    for (int i = 0; i < data->num_type; ++i) data->type[i] = kMediaTypes[i];

    pappl_media_col_t& media = data->media_default;
    pwg_media_t* first = pwgMediaForPWG(c.media[0].pwg);  // letter, the default
    std::strncpy(media.size_name, first->pwg, sizeof media.size_name - 1);
    media.size_width = first->width;
    media.size_length = first->length;
    media.left_margin = media.right_margin = kMargin;
    media.top_margin = media.bottom_margin = kMargin;
    std::strncpy(media.source, data->source[0], sizeof media.source - 1);
    std::strncpy(media.type, kMediaTypes[0], sizeof media.type - 1);
    data->media_ready[0] = media;
}

// What IPP/2.1 asks for that PAPPL 1.3 leaves out. PAPPL 1.3 has no Set-Job-Attributes.
// Of what its Set-Printer-Attributes answers successful-ok for, the attributes it keeps
// (printer-location, printer-organization and orientation-requested-default it drops).
// Events stay as long as the subscription that asked for them: at least the 15 seconds
// IPP asks of a printer.
void add_ipp21_attributes(ipp_t* attrs) {
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-settable-attributes-supported", nullptr, "none");
    static const char* const settable[] = {
        "media-col-default", "media-col-ready", "media-default", "media-ready", "print-color-mode-default",
        "print-content-optimize-default", "print-quality-default", "printer-geo-location",
        "printer-resolution-default"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-settable-attributes-supported",
                  static_cast<int>(std::size(settable)), nullptr, settable);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "ippget-event-life", 15);
}

// What ipp-everywhere.test asks for that PAPPL 1.3 leaves to a driver.
void add_attributes(ipp_t** attrs) {
    *attrs = ippNew();
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    static const char* const overrides[] = {"document-number", "pages"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, overrides);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    add_ipp21_attributes(*attrs);
    // One page to a side, which is what every job prints.
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-default", 1);
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-supported", 1);
}

std::string upper_without_spaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Whether the command set list names ESC/P and not ESC/P-R, which an inkjet that prints
// only its own raster reports (beside ESCPL2, which such inkjets list too).
bool speaks_escp(const std::string& command_set) {
    bool escp = false;
    std::size_t start = 0;
    while (start <= command_set.size()) {
        std::size_t end = command_set.find(',', start);
        if (end == std::string::npos) end = command_set.size();
        const std::string token = upper_without_spaces(command_set.substr(start, end - start));
        if (token.rfind("ESCPR", 0) == 0 || token.rfind("ESC/P-R", 0) == 0) return false;
        static const char* const kEscp[] = {"ESC/P", "ESCP", "ESC/P2", "ESCP2", "ESCPL2", "ESC/P24", "ESCP24"};
        for (const char* name : kEscp) escp = escp || token == name;
        start = end + 1;
    }
    return escp;
}

// Whether text holds, at `at`, the family name and then, after an optional '-', a model
// number: any for DFX, four digits from 1000 to 2999 for the others.
bool names_wide_model(const std::string& text, std::size_t at, const std::string& family) {
    if (text.compare(at, family.size(), family) != 0) return false;
    if (at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1]))) return false;
    std::size_t digits = at + family.size();
    if (digits < text.size() && text[digits] == '-') ++digits;
    auto digit_at = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    if (family == "DFX") return digit_at(digits);
    return digit_at(digits) && (text[digits] == '1' || text[digits] == '2') && digit_at(digits + 1) &&
           digit_at(digits + 2) && digit_at(digits + 3);
}

// Epson's wide impact printers: the LQ, FX and LX models numbered 1000 and up (LQ-1170,
// LQ-2180, FX-2190, LX-1350), and every DFX.
bool has_wide_carriage(const std::string& model) {
    const std::string text = upper_without_spaces(model);
    for (std::size_t at = 0; at < text.size(); ++at)
        for (const char* family : {"DFX", "LQ", "FX", "LX"})
            if (names_wide_model(text, at, family)) return true;
    return false;
}

}  // namespace

const char* escp24_driver_for_device(const char*, const char*, const char* device_id, void*) {
    cups_option_t* pairs = nullptr;
    const int count = papplDeviceParseID(device_id, &pairs);
    // Each key under its short name or its long one; libcups compares keys without case.
    auto value_of = [&](const char* short_key, const char* long_key) {
        const char* value = cupsGetOption(short_key, count, pairs);
        if (value == nullptr) value = cupsGetOption(long_key, count, pairs);
        return std::string(value != nullptr ? value : "");
    };
    const char* driver = nullptr;
    if (speaks_escp(value_of("CMD", "COMMAND SET")))
        driver = has_wide_carriage(value_of("MDL", "MODEL")) ? kCarriages[1].driver : kCarriages[0].driver;
    cupsFreeOptions(count, pairs);
    return driver;
}

static_assert(kCarriageCount == 2, "a driver for each carriage");
pappl_pr_driver_t escp24_drivers[kCarriageCount] = {
    {kCarriages[0].driver, kCarriages[0].make_and_model, nullptr, nullptr},
    {kCarriages[1].driver, kCarriages[1].make_and_model, nullptr, nullptr},
};

bool escp24_driver_setup(pappl_system_t*, const char* driver_name, const char*, const char*,
                         pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata) {
    const Carriage* c = carriage_named(driver_name);
    if (c == nullptr) return false;

    std::strncpy(data->make_and_model, c->make_and_model, sizeof data->make_and_model - 1);
    data->format = kDriverFormat;
    data->extension = cbdata;
    data->printfile_cb = print_whole_document;
    data->rstartjob_cb = start_streamed_raster_job;
    data->rstartpage_cb = start_raster_page;
    data->rwriteline_cb = write_raster_line;
    data->rendpage_cb = end_raster_page_of_job;
    data->rendjob_cb = end_raster_job;
    data->identify_cb = sound_bell;
    data->status_cb = update_status;
    data->testpage_cb = test_page_file;
    std::memcpy(data->gdither, kGreyDither.data(), sizeof data->gdither);
    std::memcpy(data->pdither, kGreyDither.data(), sizeof data->pdither);

    data->ppm = 1;
    data->kind = PAPPL_KIND_DOCUMENT;
    // The ribbon is reported over IPP (printer-supply, level unknown), but gets no
    // supplies page: its gauge would always be empty.
    data->has_supplies = false;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    // auto: PAPPL hands a colour picture over as RGB, taken to grey by its lightness here
    // (PAPPL 1.3's own colour-to-grey takes the red channel alone: pure red would be white).
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = kDpi;
    data->x_default = data->y_default = kDpi;
    // Normal, or each band struck twice (print_path.h), PAPPL's middle darkness normal.
    data->darkness_supported = 2;
    data->darkness_default = 0;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
    fill_media(*c, data);
    set_printer_icons(data);
    add_attributes(attrs);
    return true;
}

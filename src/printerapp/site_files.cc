#include "printerapp/site_files.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "printerapp/icons.h"

namespace {

struct SiteFile {
    const char* type;
    const void* bytes;
    std::size_t size;
};

// A file is only read (GET; PAPPL answers HEAD itself). Anything else is refused and the
// connection closed, its request body unread.
bool send_site_file(pappl_client_t* client, void* data) {
    const auto& file = *static_cast<const SiteFile*>(data);
    if (papplClientGetMethod(client) != HTTP_STATE_GET) {
        papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
        return false;
    }
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, file.type, 0, file.size)) return false;
    http_t* http = papplClientGetHTTP(client);
    return httpWrite2(http, static_cast<const char*>(file.bytes), file.size) >= 0 && httpFlushWrite(http) >= 0;
}

SiteFile png_file(const std::vector<unsigned char>& png) { return {"image/png", png.data(), png.size()}; }

// The icon of 48, 128 or 512 dots.
const SiteFile& icon_file(int dots) {
    static const std::array<SiteFile, 3> kIcons = {png_file(icon_png(48)), png_file(icon_png(128)), png_file(icon_png(512))};
    return kIcons[dots == 48 ? 0 : dots == 128 ? 1 : 2];
}

void add_file(pappl_system_t* system, const char* path, const SiteFile& file) {
    papplSystemAddResourceCallback(system, path, file.type, send_site_file, const_cast<SiteFile*>(&file));
}

// The printer's pages' folder ("/narrow"): its icons are there.
void replace_icons(pappl_system_t* system, const std::string& folder) {
    struct Icon {
        const char* name;
        int dots;
    } constexpr kIcons[] = {{"icon-sm.png", 48}, {"icon-md.png", 128}, {"icon-lg.png", 512}};
    for (const Icon& icon : kIcons) {
        const std::string path = folder + "/" + icon.name;
        papplSystemRemoveResource(system, path.c_str());
        add_file(system, path.c_str(), icon_file(icon.dots));
    }
}

}  // namespace

void add_site_files(pappl_system_t* system) {
    static const SiteFile kStyle{"text/css", kSiteStyle, std::strlen(kSiteStyle)};
    add_file(system, "/style.css", kStyle);
    add_file(system, "/favicon.png", icon_file(128));
    add_file(system, "/navicon.png", icon_file(48));
    add_file(system, kPrinterIcon, icon_file(128));
}

// The printers are listed first and their icons replaced after: PAPPL holds the
// system's lock while it goes through the printers, and a resource is changed under it.
void replace_icons_of_printers(pappl_system_t* system) {
    std::vector<std::string> folders;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            char folder[1024];
            static_cast<std::vector<std::string>*>(data)->emplace_back(
                papplPrinterGetPath(printer, nullptr, folder, sizeof folder));
        },
        &folders);
    for (const std::string& folder : folders) replace_icons(system, folder);
}

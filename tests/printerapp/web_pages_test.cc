// Every page of the web interface, fetched from a private printer application with or
// without a DNS-SD daemon (avahi-daemon) on the machine: each answers, and the server
// prints afterwards. PAPPL 1.3's own "Add Printer" page browsed DNS-SD for its devices and
// without a daemon aborted the server on an assertion in avahi's client library.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <string>

#include "printerapp/private_printer_app.h"

namespace {

// The HTTP status of GET path, its body in body.
int get_page(int port, const std::string& path, std::string& body) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) return 0;
    httpClearFields(http);
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpGet(http, path.c_str()) == 0) {
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char buffer[8192];
        for (ssize_t got; (got = httpRead2(http, buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(got));
    }
    httpClose(http);
    return status;
}

TEST(WebPages, EveryPageAnswersAndTheServerPrintsAfterwards) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    const char* pages[] = {"/", "/addprinter", "/security", "/logs", "/config", "/network"};
    const char* printer_pages[] = {"", "/config", "/delete", "/media", "/printing", "/supplies", "/jobs"};
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        std::string body;
        const int status = get_page(app.port(), page, body);
        // No network page where the system sets none; every other page is there.
        if (std::string(page) == "/network") EXPECT_TRUE(status == 200 || status == 404) << status;
        else EXPECT_EQ(status, 200);
    }
    for (const char* printer : {"/narrow", "/wide"})
        for (const char* page : printer_pages) {
            SCOPED_TRACE(std::string(printer) + page);
            std::string body;
            EXPECT_EQ(get_page(app.port(), std::string(printer) + page, body), 200);
        }
    std::string form;
    ASSERT_EQ(get_page(app.port(), "/addprinter", form), 200);
    EXPECT_NE(form.find("escp24_wide"), std::string::npos) << form;
    JobEnd end = print_and_wait(app.printer_uri("narrow"), std::string(PIXOUT_EXAMPLES) + "/fine.fax",
                                "application/x-velmora-fax", "after-the-pages");
    EXPECT_EQ(end.state, 9) << end.report << app.log();
}

}  // namespace

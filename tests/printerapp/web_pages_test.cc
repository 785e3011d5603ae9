// Every page of the web interface, fetched from a private printer application with or
// without a DNS-SD daemon (avahi-daemon) on the machine: each answers, and the server
// prints afterwards. PAPPL 1.3's own "Add Printer" page browsed DNS-SD for its devices and
// without a daemon aborted the server on an assertion in avahi's client library.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printerapp/icons.h"
#include "printerapp/private_printer_app.h"
#include "support/temp_folder.h"

namespace {

// The HTTP status of GET path, its body in body; language, when given, as the browser's
// Accept-Language.
int get_page(int port, const std::string& path, std::string& body, const char* language = nullptr) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) return 0;
    httpClearFields(http);
    if (language != nullptr) httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, language);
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

// A letter sent as fax data, named not-a-fax: a job that ends aborted, with a message.
JobEnd print_a_letter_as_fax(const PrivatePrinterApp& app, const std::string& printer) {
    TempFolder folder;
    const std::string letter = folder.path() + "/letter.txt";
    write_file(letter, Bytes{'D', 'e', 'a', 'r', '\n'});
    return print_and_wait(app.printer_uri(printer), letter, "application/x-velmora-fax", "not-a-fax");
}

TEST(WebPages, EveryPageAnswersAndTheServerPrintsAfterwards) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    const char* pages[] = {"/", "/addprinter", "/security", "/logs", "/config", "/network"};
    const char* printer_pages[] = {"", "/config", "/delete", "/media", "/printing", "/jobs"};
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
    // The ribbon's level is never known: no page of empty gauges, and no link to one.
    std::string body;
    EXPECT_EQ(get_page(app.port(), "/narrow/supplies", body), 404);
    ASSERT_EQ(get_page(app.port(), "/narrow/config", body), 200);
    EXPECT_EQ(body.find("/supplies"), std::string::npos) << body;
    std::string form;
    ASSERT_EQ(get_page(app.port(), "/addprinter", form), 200);
    EXPECT_NE(form.find("escp24_wide"), std::string::npos) << form;
    JobEnd end = print_and_wait(app.printer_uri("narrow"), std::string(PIXOUT_EXAMPLES) + "/fine.fax",
                                "application/x-velmora-fax", "after-the-pages");
    EXPECT_EQ(end.state, 9) << end.report << app.log();
}

// Every image a page of the site links to is there and is a PNG, the icons are the
// application's own, and the printer's home page shows its test page button.
TEST(WebPages, EveryImageLoadsAndTheIconsAreOurOwn) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    std::set<std::string> images;
    for (const char* page : {"/", "/addprinter", "/config", "/narrow", "/narrow/config", "/narrow/media",
                             "/narrow/printing", "/narrow/jobs", "/wide"}) {
        std::string body;
        ASSERT_EQ(get_page(app.port(), page, body), 200) << page;
        for (std::size_t at = body.find(" src=\""); at != std::string::npos; at = body.find(" src=\"", at + 1)) {
            const std::string src = body.substr(at + 6, body.find('"', at + 6) - at - 6);
            if (src.rfind('/', 0) == 0) images.insert(src);  // the site's own, not data: or the map's
        }
        if (std::string(page) == "/narrow") {
            EXPECT_NE(body.find("Print Test Page"), std::string::npos);
        }
    }
    images.insert("/favicon.png");
    EXPECT_TRUE(images.count("/navicon.png") > 0 && images.count("/narrow/icon-md.png") > 0);
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        std::string body;
        ASSERT_EQ(get_page(app.port(), image, body), 200);
        EXPECT_EQ(body.substr(0, 4), "\x89PNG");
    }
    const struct {
        const char* path;
        int size;
    } ours[] = {{"/favicon.png", 128}, {"/navicon.png", 48}, {"/narrow/icon-sm.png", 48},
                {"/narrow/icon-md.png", 128}, {"/wide/icon-lg.png", 512}};
    for (const auto& icon : ours) {
        SCOPED_TRACE(icon.path);
        std::string body;
        ASSERT_EQ(get_page(app.port(), icon.path, body), 200);
        const std::vector<unsigned char>& png = icon_png(icon.size);
        EXPECT_EQ(body, std::string(png.begin(), png.end()));
    }
}

// One connection kept open, as a browser keeps it, read as HTTP reads it: an answer is
// its header and, but for 304 and 204, the Content-Length bytes after it.
class KeptConnection {
public:
    explicit KeptConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~KeptConnection() { ::close(fd_); }
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    bool connected() const { return connected_; }

    // GET path, with extra header lines; the answer's header (its first line first) and body.
    bool get(const std::string& path, const std::string& extra, std::string& header, std::string& body) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
        std::size_t end;
        while ((end = held_.find("\r\n\r\n")) == std::string::npos)
            if (!read_more()) return false;
        header = held_.substr(0, end + 2);
        held_.erase(0, end + 4);
        const bool bodiless = header.rfind("HTTP/1.1 304", 0) == 0 || header.rfind("HTTP/1.1 204", 0) == 0;
        const std::size_t length = bodiless ? 0 : std::stoul("0" + field(header, "Content-Length"));
        while (held_.size() < length)
            if (!read_more()) return false;
        body = held_.substr(0, length);
        held_.erase(0, length);
        return true;
    }

    static std::string field(const std::string& header, const std::string& name) {
        const std::size_t at = header.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        const std::size_t value = at + name.size() + 4;
        return header.substr(value, header.find("\r\n", value) - value);
    }

private:
    bool read_more() {
        char buffer[16384];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        held_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string held_;  // what came after the last answer read
};

// A browser asks again for the style sheet and the icons it has, if they changed since
// it got them, on the connection it keeps. PAPPL 1.3 answers "304 Not Modified" with a
// body, which the browser reads as the start of its next answer: the next image or style
// sheet it asks for there fails to load. The site's files are sent whole every time, and
// every answer on the connection is whole: the style sheet, the site's icons, and the
// icons of the printers the server started with (a printer added while it runs keeps
// PAPPL's until the server starts again).
TEST(WebPages, AskingAgainForTheSitesFilesLeavesTheConnectionWhole) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    // The printers come back from the saved state.
    for (int tries = 0; tries < 300; ++tries) {
        const Bytes state = read_file(app.state_file());
        if (count_of(std::string(state.begin(), state.end()), "<Printer ") == 2) break;
        ::usleep(100 * 1000);
    }
    ASSERT_TRUE(app.restart()) << app.log();
    KeptConnection connection(app.port());
    ASSERT_TRUE(connection.connected());
    for (const char* path : {"/style.css", "/favicon.png", "/navicon.png", "/printer-icon.png", "/narrow/icon-sm.png",
                             "/narrow/icon-md.png", "/wide/icon-lg.png"}) {
        SCOPED_TRACE(path);
        std::string header, body, again_header, again_body;
        ASSERT_TRUE(connection.get(path, "", header, body));
        ASSERT_EQ(header.substr(0, 15), "HTTP/1.1 200 OK") << header;
        EXPECT_FALSE(body.empty());
        const std::string since = "If-Modified-Since: " + KeptConnection::field(header, "Date") + "\r\n";
        ASSERT_TRUE(connection.get(path, since, again_header, again_body));
        EXPECT_EQ(again_header.substr(0, 15), "HTTP/1.1 200 OK") << again_header;
        EXPECT_EQ(again_body, body);
    }
    std::string header, body;
    ASSERT_TRUE(connection.get("/", "", header, body));
    EXPECT_EQ(header.substr(0, 15), "HTTP/1.1 200 OK") << header;
    // The files are only read.
    http_t* http = httpConnect2("127.0.0.1", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "text/plain");
    httpSetLength(http, 4);
    ASSERT_EQ(httpPost(http, "/style.css"), 0);
    httpWrite2(http, "body", 4);
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    EXPECT_EQ(status, HTTP_STATUS_METHOD_NOT_ALLOWED);
    httpClose(http);
}

// The printer's page lists each job that did not complete with why, as its
// job-state-message says, and the jobs by name on a server that does not authenticate.
TEST(WebPages, ThePrintersPageSaysWhyAJobDidNotComplete) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    JobEnd end = print_a_letter_as_fax(app, "narrow");
    ASSERT_EQ(end.state, 8) << end.report;
    std::string page;
    ASSERT_EQ(get_page(app.port(), "/narrow", page), 200);
    EXPECT_NE(page.find("<td>not-a-fax</td><td>Aborted</td><td>0</td><td>" + end.message + "</td>"), std::string::npos)
        << end.message << "\n" << page;
}

// The application's own pages in the browser's language: German, French and Spanish, and
// English for any other.
TEST(WebPages, OurPagesSpeakTheBrowsersLanguage) {
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    const struct {
        const char* language;
        const char* why;         // the printer page's column of reasons
        const char* add_driver;  // the Add Printer page's driver
    } cases[] = {
        {"de", "<th>Grund</th>", "Generischer 24-Nadel-Drucker (ESC/P), 8-Zoll-Wagen"},
        {"fr-FR", "<th>Raison</th>", "Imprimante 24 aiguilles ESC/P générique, chariot de 8 pouces"},
        {"es", "<th>Motivo</th>", "Impresora genérica de 24 agujas ESC/P, carro de 8 pulgadas"},
        {"nl", "<th>Why</th>", "Generic 24-pin ESC/P, 8-inch carriage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::string printer, add;
        ASSERT_EQ(get_page(app.port(), "/narrow", printer, c.language), 200);
        ASSERT_EQ(get_page(app.port(), "/addprinter", add, c.language), 200);
        EXPECT_NE(printer.find(c.why), std::string::npos) << printer;
        EXPECT_NE(add.find(c.add_driver), std::string::npos) << add;
    }
}

// The server's log lines of its clients that asked for an image, for an image that did
// not load.
std::string server_lines_about_images(const std::string& log) {
    std::istringstream lines(log);
    std::string line, clients, shown;
    while (std::getline(lines, line)) {
        if (line.find(".png") == std::string::npos) continue;
        const std::size_t client = line.find("[Client ");
        if (client != std::string::npos) clients += line.substr(client, line.find(']', client) - client + 1) + " ";
    }
    std::istringstream again(log);
    while (std::getline(again, line)) {
        const std::size_t client = line.find("[Client ");
        if (client != std::string::npos && clients.find(line.substr(client, line.find(']', client) - client + 1)) != std::string::npos)
            shown += line + "\n";
    }
    return shown;
}

// Every page of the site in headless Chromium (driven by tests/printerapp/web_check.mjs
// under Node.js): each loads, every image on it loads, and the printer's page says why a
// job did not complete.
TEST(WebPages, EachPageLoadsInChromiumWithEveryImage) {
    const std::string chromium = "/usr/bin/chromium";
    if (::access(chromium.c_str(), X_OK) != 0 || run_program("node", {"--version"}).status != 0)
        GTEST_SKIP() << "needs chromium and node";
    PrivatePrinterApp app(PRINTER_APP_BINARY);
    if (app.cannot_run_here()) GTEST_SKIP() << app.unavailable();
    ASSERT_TRUE(app.unavailable().empty()) << app.unavailable();
    JobEnd end = print_a_letter_as_fax(app, "wide");
    ASSERT_EQ(end.state, 8) << end.report;
    const std::vector<std::string> pages = {"/", "/addprinter", "/config", "/security", "/logs", "/narrow",
                                            "/narrow/config", "/narrow/media", "/narrow/printing", "/narrow/jobs",
                                            "/wide"};
    std::vector<std::string> args = {PIXOUT_PRINTERAPP_TESTS "/web_check.mjs", chromium,
                                     "http://127.0.0.1:" + std::to_string(app.port())};
    args.insert(args.end(), pages.begin(), pages.end());
    ProgramResult checked = run_program("node", args);
    ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
    std::istringstream lines(checked.out);
    std::string line;
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line.substr(0, 200));
        ++seen;
        EXPECT_NE(line.find("\"loaded\":true"), std::string::npos);
        EXPECT_NE(line.find("\"broken\":[]"), std::string::npos) << server_lines_about_images(app.log());
        if (line.find("{\"path\":\"/wide\"") == 0) {
            EXPECT_NE(line.find(end.message), std::string::npos) << end.message;
        }
    }
    EXPECT_EQ(seen, pages.size()) << checked.out << checked.err;
}

}  // namespace

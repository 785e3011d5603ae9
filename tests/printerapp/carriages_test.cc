// The carriages are declared once: for each one, the printer application's driver offers
// the same paper as the PPD the build writes allows with that carriage chosen, at the same
// sizes.
#include <gtest/gtest.h>

#include <cups/cups.h>
// The PPD reader is the one libcups has; CUPS marks it deprecated, not gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "printerapp/carriages.h"
#include "printerapp/escp24_driver.h"

namespace {

struct Size {
    int width = 0, length = 0;  // points, rounded
    bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << " x " << s.length; }

int points(int hundredths_of_mm) { return static_cast<int>(std::lround(hundredths_of_mm * 72.0 / 2540.0)); }

// The paper the driver offers: PPD name (as libcups gives it for the PWG name) to size.
std::map<std::string, Size> driver_media(const char* driver) {
    pappl_pr_driver_data_t data{};
    ipp_t* attrs = nullptr;
    EXPECT_TRUE(escp24_driver_setup(nullptr, driver, "", "", &data, &attrs, nullptr));
    ippDelete(attrs);
    std::map<std::string, Size> media;
    for (int i = 0; i < data.num_media; ++i) {
        pwg_media_t* pwg = pwgMediaForPWG(data.media[i]);
        EXPECT_NE(pwg, nullptr) << data.media[i];
        if (pwg == nullptr || pwg->ppd == nullptr) continue;
        media[pwg->ppd] = {points(pwg->width), points(pwg->length)};
    }
    return media;
}

// The sizes the PPD lets a job have with the carriage chosen: no constraint against them.
std::map<std::string, Size> ppd_media(ppd_file_t* ppd, const Carriage& c) {
    std::map<std::string, Size> media;
    ppd_option_t* sizes = ppdFindOption(ppd, "PageSize");
    if (sizes == nullptr) return media;
    for (int i = 0; i < sizes->num_choices; ++i) {
        const char* name = sizes->choices[i].choice;
        ppdMarkDefaults(ppd);
        ppdMarkOption(ppd, "PixoutCarriage", c.choice);
        ppdMarkOption(ppd, "PageSize", name);
        if (ppdConflicts(ppd) != 0) continue;
        ppd_size_t* size = ppdPageSize(ppd, name);
        EXPECT_NE(size, nullptr) << name;
        if (size == nullptr) continue;
        media[name] = {static_cast<int>(std::lround(size->width)), static_cast<int>(std::lround(size->length))};
        // The printed area: within the paper, and no wider than the carriage prints.
        EXPECT_GT(size->left, 0) << name;
        EXPECT_LT(size->right, size->width) << name;
        EXPECT_GT(size->bottom, 0) << name;
        EXPECT_LT(size->top, size->length) << name;
        EXPECT_LE((size->right - size->left) * kPrinterDotsPerInch / 72, c.dots) << name;
    }
    return media;
}

}  // namespace

TEST(Carriages, EachDriverOffersThePaperThePpdAllowsWithItsCarriage) {
    ppd_file_t* ppd = ppdOpenFile(PIXOUT_PPD);
    ASSERT_NE(ppd, nullptr) << PIXOUT_PPD;
    ppd_option_t* carriages = ppdFindOption(ppd, "PixoutCarriage");
    ASSERT_NE(carriages, nullptr);
    std::set<std::string> offered;
    for (int i = 0; i < carriages->num_choices; ++i) offered.insert(carriages->choices[i].choice);
    std::set<std::string> driven;
    std::set<std::string> all_sizes;
    for (const pappl_pr_driver_t& driver : escp24_drivers) {
        SCOPED_TRACE(driver.name);
        const Carriage* c = carriage_named(driver.name);
        ASSERT_NE(c, nullptr);
        driven.insert(c->choice);
        const std::map<std::string, Size> media = driver_media(driver.name);
        EXPECT_FALSE(media.empty());
        EXPECT_EQ(ppd_media(ppd, *c), media);
        for (const auto& [name, size] : media) all_sizes.insert(name);
    }
    EXPECT_EQ(offered, driven) << "a PixoutCarriage choice for each driver";
    EXPECT_EQ(static_cast<std::size_t>(ppdFindOption(ppd, "PageSize")->num_choices), all_sizes.size())
        << "no size that no carriage takes";
    ppdClose(ppd);
}

#pragma GCC diagnostic pop

// Printers found by their IEEE 1284 device ID get the driver of their carriage; an
// inkjet that lists ESC/P 2 beside its own raster language, or a printer of another
// language, gets none.
TEST(DriverForDevice, AnEscpPrinterIsOfferedTheDriverOfItsCarriage) {
    struct Case {
        const char* device_id;
        const char* driver;  // nullptr: none
    } cases[] = {
        {"MFG:EPSON;CMD:ESC/P;MDL:LQ-590;CLS:PRINTER;", "escp24_narrow"},
        {"MANUFACTURER:EPSON;COMMAND SET:ESCP24;MODEL:LQ-350;", "escp24_narrow"},
        {"MFG:EPSON;CMD:ESCPL2,BDC;MDL:LQ-2180;", "escp24_wide"},
        {"MFG:EPSON;CMD:ESC/P 2;MDL:FX-2190II;", "escp24_wide"},
        {"MFG:EPSON;CMD:ESCP;MDL:DFX-9000;", "escp24_wide"},
        {"MFG:EPSON;CMD:ESCP;MDL:LQ-1170;", "escp24_wide"},
        {" mfg : Star;cmd:escp ,PCL;mdl:NX-2450;", "escp24_narrow"},
        {"MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX,ESCPR7;MDL:ET-2850 Series;", nullptr},
        {"MFG:HP;CMD:PCL,PJL,POSTSCRIPT;MDL:LaserJet 4;", nullptr},
        {"MFG:EPSON;MDL:LQ-590;", nullptr},
        {"MFG:EPSON;CMD:ESCPAGE;MDL:AL-M320;", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        const char* driver = escp24_driver_for_device(nullptr, nullptr, c.device_id, nullptr);
        if (c.driver == nullptr) {
            EXPECT_EQ(driver, nullptr) << driver;
        } else {
            ASSERT_NE(driver, nullptr);
            EXPECT_STREQ(driver, c.driver);
        }
    }
    EXPECT_EQ(escp24_driver_for_device(nullptr, "file:///tmp/x", nullptr, nullptr), nullptr);
}

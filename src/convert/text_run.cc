/*
 * Carries the text options from the command line to the places where the text is kept. start()
 * checks what the run needs and creates the readers last, so reads() turns true only for a run
 * that can read. For each input, FileText puts a TextReadingPages between decoder and writer; its
 * finish_pages() has to come before keep(), which takes the texts gathered there to the text file
 * and then the index. For the info report, InfoWithText stands in as the writer and hands each
 * page's text on.
 */
#include "convert/text_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/file_identity.h"
#include "common/temporary_file.h"
#include "convert/pdf_writer.h"
#include "pagefiles/output_file.h"

#ifndef PIXOUT_TEXT_FONT
#error "the build gives PIXOUT_TEXT_FONT as the TrueType font of the PDF's text layer"
#endif

// The result says only whether the argument was a text option; a wrong value gives true as well,
// so the caller has to look at error too.
bool take_text_option(int argc, char** argv, int& i, TextSettings& settings, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--ocr") {
        settings.ocr = true;
    } else if (arg.rfind("--ocr=", 0) == 0) {
        settings.ocr = true;
        settings.languages = arg.substr(6);
        if (settings.languages.empty()) error = "--ocr= needs languages, such as --ocr=eng+deu";
    } else if (arg == "--text") {
        settings.text_file = true;
    } else if (arg == "--index") {
        if (i + 1 >= argc) error = "--index needs the index file";
        else settings.index = argv[++i];
        if (settings.index.empty()) error = "--index needs the index file";
    } else if (arg == "--ocr-threads") {
        char* end = nullptr;
        const long n = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : 0;
        // end stays null when no argument follows. "8x" leaves it at the x, and an empty argument
        // gives 0, which the range turns down.
        if (end == nullptr || *end != '\0' || n < 1 || n > 256) error = "--ocr-threads needs a number from 1 to 256";
        else settings.threads = static_cast<int>(n);
    } else {
        return false;
    }
    return true;
}

std::string TextRun::start(const TextSettings& settings, OutputFormat format, bool for_info) {
    settings_ = settings;
    if (!settings.reads()) return "";
    // With ocr off in settings_, layer_for() gives null, so the font check below is skipped; the
    // languages are still checked, as the pages are read all the same.
    if (for_info) settings_.ocr = false;  // no PDF, no text layer
    if (!for_info && settings.ocr && format != OutputFormat::Pdf && !settings.text_file && settings.index.empty()) {
        return "--ocr lays the text over PDF pages; for other formats --text or --index keep it";
    }
    const std::string folder = default_tessdata_folder();
    std::string why = why_languages_cannot_be_read(settings.languages, folder);
    if (!why.empty()) return "--ocr: " + why;
    if (layer_for(format) != nullptr && ::access(PIXOUT_TEXT_FONT, R_OK) != 0) {
        return std::string("--ocr: cannot read the text layer's font ") + PIXOUT_TEXT_FONT + ": " + std::strerror(errno) +
               " (Debian's package fonts-liberation holds it)";
    }
    if (!settings.index.empty()) {
        why = index_.open(settings.index, true);
        if (!why.empty()) return "--index: " + why;
        index_.close();  // made and checked; the processes that index open it again
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is not known, hence at least one thread;
    // with 8 cores and no --ocr-threads there are 8.
    readers_ = std::make_unique<PageReaders>(settings.languages, folder,
                                             settings.threads > 0 ? settings.threads : std::max(1, cores));
    return "";
}

// A null result has two meanings, told apart by failure: empty when no index was asked for,
// otherwise the reason it did not open. failure must be empty on entry, since an old message would
// be taken for a new one.
TextIndex* TextRun::index(std::string& failure) {
    if (settings_.index.empty()) return nullptr;
    if (!index_.is_open()) failure = index_.open(settings_.index, true);
    return failure.empty() ? &index_ : nullptr;
}

void TextRun::finish() {
    if (settings_.index.empty()) return;
    // index_ may be closed here when other processes did the indexing; it is opened just so that
    // close() has a connection to close. If that fails, the step is given up without a message.
    if (!index_.is_open() && !index_.open(settings_.index, true).empty()) return;
    index_.close();
}

std::string text_file_for(const std::string& output, OutputFormat format, const std::string& base) {
    if (format == OutputFormat::Png || format == OutputFormat::Pbm) {
        return folder_of(output) + "/" + base + ".txt";
    }
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    // The dot has to stand in the file's name, not in a folder's: "out/fax.tif" gives
    // "out/fax.txt", but "a.b/fax" gives "a.b/fax.txt".
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? output.substr(0, dot) : output) + ".txt";
}

FileText::FileText(TextRun& run, DocumentWriter& writer, OutputFormat format, Reporter report) : run_(run), writer_(writer) {
    if (!run.reads()) return;
    PdfTextLayer* layer = run.layer_for(format);
    // The cast relies on the caller: layer is set only for OutputFormat::Pdf, and the writer
    // passed with that format must then be a PdfWriter.
    if (layer != nullptr) static_cast<PdfWriter&>(writer).set_text_layer(layer);
    reading_ = std::make_unique<TextReadingPages>(writer, run.readers(), layer, std::move(report));
}

std::string FileText::finish_pages() { return reading_ != nullptr ? reading_->finish_pages() : ""; }

namespace {

// --info's report as a writer of every page, its text set for each page from the reading.
class InfoWithText : public DocumentWriter {
public:
    // info and page_done are kept by reference and must outlive this object.
    InfoWithText(const WriterSettings& settings, InfoReport& info, const std::function<void()>& page_done)
        : DocumentWriter(settings), info_(info), page_done_(page_done) {}
    // Set after construction because the two objects need each other: TextReadingPages takes its
    // writer in the constructor, so this one has to exist first.
    void read_by(const TextReadingPages* reading) { reading_ = reading; }
    std::string take_page(const PageFacts& facts, PageRaster& raster) override {
        // The last text is this page's, as TextReadingPages adds it before calling here. The
        // pointer leads into a vector that grows with the next page, so it is withdrawn right
        // after the call.
        info_.set_text(reading_ != nullptr && !reading_->texts().empty() ? &reading_->texts().back().text : nullptr);
        std::string failed = info_.take_page(facts, raster);
        info_.set_text(nullptr);
        ++pages_written_;
        if (page_done_) page_done_();
        return failed;
    }
    std::string finish() override { return ""; }
    std::string written() const override { return ""; }

private:
    InfoReport& info_;
    const std::function<void()>& page_done_;
    const TextReadingPages* reading_ = nullptr;
};

// The pages' text as one UTF-8 file, a form feed between pages.
std::string write_text_file(const std::string& path, const std::vector<PageText>& pages) {
    PendingFile file;
    std::string failed = file.create(path);
    if (!failed.empty()) return "cannot write " + path + ": " + failed;
    std::string all;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages without text keep their place: "A", "" and "C" become A, two form feeds, C, so
        // counting form feeds still finds the page.
        if (i > 0) all += '\f';
        all += pages[i].text;
    }
    if (!write_all_at(file.fd(), reinterpret_cast<const std::uint8_t*>(all.data()), all.size(), 0)) {
        // Saved before discard(), whose own calls could change errno.
        const int error = errno != 0 ? errno : EIO;
        file.discard();
        return "cannot write " + path + ": " + std::strerror(error);
    }
    failed = file.commit();
    return failed.empty() ? "" : "cannot write " + path + ": " + failed;
}

}  // namespace

DocumentResult read_fax_pages_with_text(TextRun& run, std::FILE* file, const std::string& name, InfoReport& info,
                                        const Reporter& report, const std::function<void()>& page_done) {
    const WriterSettings settings;
    InfoWithText pages(settings, info, page_done);
    TextReadingPages reading(pages, run.readers(), nullptr, report);
    pages.read_by(&reading);
    DocumentResult result = read_fax_pages(file, name, reading, report);
    // After a failed decode the pages still queued are not written, and the first failure is the
    // one returned.
    if (result.failure.empty()) result.failure = reading.finish_pages();
    return result;
}

std::string FileText::keep(const std::string& input, const struct stat& opened, const std::string& text_path) {
    if (reading_ == nullptr) return "";
    if (run_.settings().text_file) {
        // Compared by device and inode, not by name, so another spelling of the input's path is
        // recognised as well.
        const FileIdentity input_file{opened.st_dev, opened.st_ino, true};
        if (same_file(identity_of_path(text_path.c_str()), input_file)) {
            return "cannot write " + text_path + ": it is the file being converted; refusing to write over it";
        }
        std::string failed = write_text_file(text_path, reading_->texts());
        if (!failed.empty()) return failed;
    }
    std::string failed;
    TextIndex* index = run_.index(failed);
    if (index == nullptr) return failed;
    std::error_code error;
    const std::string path = std::filesystem::absolute(input, error).lexically_normal().string();
    // Nanoseconds since the epoch in one number: 5 s and 20 ns give 5000000020. Size and time are
    // those from when the input was opened, so a file changed during the conversion no longer
    // matches its entry.
    const long long modified = static_cast<long long>(opened.st_mtim.tv_sec) * 1'000'000'000LL + opened.st_mtim.tv_nsec;
    return index->replace_file(path, opened.st_size, modified, reading_->texts());
}

void restart_with_one_openmp_thread(char** argv) {
    // The variable also ends the cycle: the restarted program finds it set and goes on. That is
    // why a failed setenv() must return without the restart, which would otherwise repeat for
    // ever.
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

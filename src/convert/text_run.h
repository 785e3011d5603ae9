// pixconv's reading of the text on its pages, for a run: --ocr lays the words invisibly
// over each PDF page, --text writes the text beside the output, --index puts it in the
// drawer's search index. Everything that can fail for the whole run (a language without
// its data, the font, the index) is found before anything is written.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "convert/document_writer.h"
#include "convert/info_report.h"
#include "convert/page_readers.h"
#include "convert/text_index.h"
#include "convert/text_reading_pages.h"
#include "pagefiles/pdf_text_layer.h"

struct TextSettings {
    bool ocr = false;               // --ocr: a text layer in each PDF
    std::string languages = "eng";  // --ocr=LANGS, Tesseract's names joined by +
    bool text_file = false;         // --text
    std::string index;              // --index DB
    int threads = 0;                // --ocr-threads N; 0: one per core
    bool reads() const { return ocr || text_file || !index.empty(); }
};

// Takes argv[i] when it is one of the text options (and its value, moving i on): true
// then, with a usage error in error when the value is wrong.
bool take_text_option(int argc, char** argv, int& i, TextSettings& settings, std::string& error);

class TextRun {
public:
    // What the run needs, found and opened: "" or why the run cannot start.
    // for_info: for --info --json, which carries the text instead of writing it.
    [[nodiscard]] std::string start(const TextSettings& settings, OutputFormat format, bool for_info = false);
    const TextSettings& settings() const { return settings_; }
    bool reads() const { return readers_ != nullptr; }
    PageReaders& readers() { return *readers_; }
    PdfTextLayer* layer_for(OutputFormat format) { return settings_.ocr && format == OutputFormat::Pdf ? &layer_ : nullptr; }
    // The index, opened in this process when it was not yet (an SQLite connection cannot
    // cross a fork, so each worker has its own); null without --index, or when it cannot
    // be opened (why in failure).
    TextIndex* index(std::string& failure);
    // After the last file: the index's log folded back into its file, whichever processes
    // wrote it.
    void finish();

private:
    TextSettings settings_;
    std::unique_ptr<PageReaders> readers_;
    PdfTextLayer layer_{PIXOUT_TEXT_FONT};
    TextIndex index_;
};

// The text file beside output: OUTPUT with .txt for its extension; for page files, the
// input's base name .txt in their folder.
std::string text_file_for(const std::string& output, OutputFormat format, const std::string& base);

// pixconv --info --json --ocr: reads file as read_fax_pages() does, each page's JSON
// object with its text; page_done (when set) after each page.
DocumentResult read_fax_pages_with_text(TextRun& run, std::FILE* file, const std::string& name, InfoReport& info,
                                        const Reporter& report, const std::function<void()>& page_done = {});

// One input's pages read on their way to its writer.
class FileText {
public:
    FileText(TextRun& run, DocumentWriter& writer, OutputFormat format, Reporter report);
    // Where the decoder hands the pages.
    PageConsumer& pages() { return reading_ != nullptr ? static_cast<PageConsumer&>(*reading_) : writer_; }
    // After the last page, before the writer finishes; "" or why the writer failed.
    [[nodiscard]] std::string finish_pages();
    // Once the document is written: the text file, and the index's entry for input (whose
    // state, when it was opened, is opened). "" or what failed.
    [[nodiscard]] std::string keep(const std::string& input, const struct stat& opened, const std::string& text_path);

private:
    TextRun& run_;
    DocumentWriter& writer_;
    std::unique_ptr<TextReadingPages> reading_;
};

// Tesseract's library runs parts of its reading on OpenMP teams of threads; with an
// engine on every thread of its own that only adds threads that wait for each other.
// libgomp takes its thread limit from the environment when it is loaded, before main:
// so, when OMP_THREAD_LIMIT is not set, this sets it to 1 and starts the program again
// (argv as main got it). Returns only when it is set already or the restart fails.
void restart_with_one_openmp_thread(char** argv);

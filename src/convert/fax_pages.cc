#include "convert/fax_pages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "common/print_job.h"
#include "common/page_geometry.h"
#include "decode/bit_text.h"
#include "decode/run_decoder.h"
#include "decode/fax_header.h"
#include "printer/print_run.h"

namespace {

constexpr int kLineWords = kMaxLineDots / 64;

// A mask of dots, dot k of the word its bit 63 - k, as the word to OR into a line held
// in the row's byte order: the line's bytes are the row's bytes, ready to be copied.
inline std::uint64_t in_row_order(std::uint64_t dots) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(dots);
    return dots;
}

// Sets dots from .. to-1 (from below to) of a line held as 64-bit words in the row's
// byte order, dot 64w + k in word w. Words rather than bytes, also because a byte store
// may alias anything and would keep the decoder's counters out of registers.
inline void set_dots(std::uint64_t* line, int from, int to) {
    const int first = from >> 6, last = (to - 1) >> 6;
    const std::uint64_t head = ~std::uint64_t{0} >> (from & 63);
    const std::uint64_t tail = ~std::uint64_t{0} << (63 - ((to - 1) & 63));
    if (first == last) {
        line[first] |= in_row_order(head & tail);
        return;
    }
    line[first] |= in_row_order(head);
    for (int w = first + 1; w < last; ++w) line[w] = ~std::uint64_t{0};
    line[last] |= in_row_order(tail);
}

std::string line_range(long long first, long long count) {
    return count == 1 ? "line " + std::to_string(first)
                      : "lines " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The decoder's destination: lines into the page raster, pages to the consumer.
class RasterSink {
    // Runs of lines of one width, and of damaged lines, on a page.
    struct WidthRun {
        long long first, count;
        int width;
    };
    enum class DamageReason : std::uint8_t { BadCode, Cut, Overlong, EolDamaged };
    struct DamageRun {
        long long first, count;
        DamageReason reason;
    };

public:
    static constexpr bool kRescues = true;
    bool skipping_to_eol = false;

    RasterSink(int header_width, int ydpi, PageConsumer& consumer, const Reporter& report)
        : consumer_(consumer), report_(report) {
        facts_.header_width = header_width;
        facts_.ydpi = ydpi;
        widths_seen_.reserve(kMaxLineDots + 1);
    }

    // A run, or damage, since the last EOL opens a line: eols_ is 0 exactly while one is open.
    void put_run(std::int16_t color, std::int16_t run) {
        eols_ = 0;
        const int end = x_ + run;
        if (end > kMaxLineDots) [[unlikely]] {
            overlong_ = true;
            x_ = kMaxLineDots;
            return;
        }
        if (color == 1 && run > 0) set_dots(line_, x_, end);
        x_ = end;
    }
    void end_of_line() {
        if (eols_ == 0) commit_line();
        ++eols_;
    }
    std::int16_t eols_since_run() const { return static_cast<std::int16_t>(eols_ < 3 ? eols_ : 3); }
    // A whole line as wide as neither the header nor the line above may hold another line
    // whose EOL its codes took.
    bool line_is_suspect() const {
        return eols_ == 0 && !damaged_ && x_ != facts_.header_width && x_ != previous_width_;
    }
    int line_dots() const { return x_; }
    bool line_is_undamaged() const { return eols_ == 0 && !damaged_ && !overlong_; }
    // The width most of the page's whole lines have had so far; the header's before any.
    int line_width() const { return usual_width_ != 0 ? usual_width_ : facts_.header_width; }
    // The open line is whole at dots, its EOL damaged: what its codes gave past dots
    // belongs to the line after it.
    void end_line_at(int dots) {
        clear_dots_from(dots);
        x_ = dots;
        eol_damaged_ = true;
        end_of_line();
    }
    void end_of_page() { finish_page(true); }
    void code_error(int) {
        eols_ = 0;
        damaged_ = true;
    }

    // The data has ended; cut_in_code says that what was pending began a code.
    void finish(bool cut_in_code) {
        if (cut_in_code || eols_ == 0) {
            if (cut_in_code) cut_ = true;
            commit_line();
        }
        finish_page(false);
    }

    const std::string& failure() const { return failure_; }
    int pages() const { return pages_; }
    long long damaged_lines() const { return damaged_total_; }

private:
    void start_page() {
        facts_.number = ++pages_;
        facts_.width = facts_.header_width;
        facts_.lines = 0;
        facts_.damaged_lines = 0;
        facts_.longest_damage = 0;
        keep_rows_ = consumer_.wants(facts_.number);
        raster_.start_page(facts_.header_width);
        previous_width_ = 0;
        usual_width_ = 0;
        for (int w : widths_seen_) lines_of_width_[w] = 0;
        widths_seen_.clear();
        width_runs_.clear();
        unrecorded_from_ = 0;
        damage_runs_.clear();
        unrecorded_damage_ = 0;
    }

    void clear_dots_from(int dots) {
        const int first = dots >> 6, words = (x_ + 63) / 64;
        if (first >= words) return;
        const int kept = dots & 63;
        line_[first] &= kept == 0 ? 0 : in_row_order(~std::uint64_t{0} << (64 - kept));
        std::fill(line_ + first + 1, line_ + words, 0);
    }

    // The line just ended goes onto the page, repaired when damaged; the line buffer is
    // cleared for the next.
    void commit_line() {
        if (facts_.lines == 0) start_page();
        ++facts_.lines;
        const bool damaged = damaged_ || overlong_ || cut_;
        const std::uint64_t* row = line_;
        int width = x_;
        if (damaged) {
            note_damage();
            row = previous_;  // the line above, or white at the top of the page
            width = previous_width_;
        } else {
            if (eol_damaged_) {
                note_damaged_eol();
            } else if (damage_count_ != 0) {
                report_damage_run();
            }
            count_width(width);
        }
        const int words = (x_ + 63) / 64;
        int words_to_clear = words;
        if (keep_rows_ && failure_.empty()) {
            raster_.add_row_of_words(row, width, failure_);
            if (!damaged) {
                // The line becomes the line above, and the old line above, once
                // cleared, takes the next line.
                std::swap(line_, previous_);
                words_to_clear = previous_words_;
                previous_words_ = words;
            }
        }
        if (!damaged) previous_width_ = width;
        std::fill(line_, line_ + words_to_clear, 0);
        x_ = 0;
        damaged_ = false;
        overlong_ = false;
        eol_damaged_ = false;
    }

    // A whole line whose EOL is damaged is a run of damage of its own: its row is kept.
    void note_damaged_eol() {
        report_damage_run();
        damage_first_ = facts_.lines;
        damage_count_ = 1;
        damage_reason_ = DamageReason::EolDamaged;
        ++facts_.damaged_lines;
        ++damaged_total_;
        report_damage_run();
    }

    void note_damage() {
        if (damage_count_ == 0) {
            damage_first_ = facts_.lines;
            damage_reason_ = cut_ ? DamageReason::Cut : overlong_ ? DamageReason::Overlong : DamageReason::BadCode;
        }
        ++damage_count_;
        ++facts_.damaged_lines;
        ++damaged_total_;
    }

    // Keeps a run of damaged lines for the page's report, which says every kind of damage
    // in line order once the page's width is known (past kMostWidthRuns runs, the rest
    // together).
    void report_damage_run() {
        if (damage_count_ == 0) return;
        if (damage_runs_.size() < kMostWidthRuns) {
            damage_runs_.push_back({damage_first_, damage_count_, damage_reason_});
        } else {
            if (unrecorded_damage_ == 0) unrecorded_damage_from_ = damage_first_;
            unrecorded_damage_ += damage_count_;
        }
        facts_.longest_damage = std::max(facts_.longest_damage, damage_count_);
        damage_count_ = 0;
    }

    void say_damage_run(const DamageRun& run) {
        if (run.reason == DamageReason::EolDamaged) {
            report_("page " + std::to_string(facts_.number) + ", " + line_range(run.first, run.count) +
                    ": its EOL is damaged; the line is kept whole, and the next is read after the damage");
            return;
        }
        static constexpr const char* kWhy[] = {"bad code data", "the data ends inside it", "its runs reach past 16384 dots"};
        static_assert(kMaxLineDots == 16384);
        const bool at_top = run.first == 1;
        const char* mended = at_top ? (run.count == 1 ? "repaired as a white line" : "repaired as white lines")
                             : run.count == 1 ? "repaired as a copy of the line above"
                                              : "repaired as copies of the line above";
        report_("page " + std::to_string(facts_.number) + ", " + line_range(run.first, run.count) + ": " +
                kWhy[static_cast<int>(run.reason)] + "; " + mended);
    }

    void say_width_run(const WidthRun& run, int width) {
        report_("page " + std::to_string(facts_.number) + ", " + line_range(run.first, run.count) + ": " +
                std::to_string(run.width) + " dots wide, not the page's " + std::to_string(width) + "; " +
                (run.width > width ? "cut" : "widened with white") + " to " + std::to_string(width));
    }

    // Every damaged line of the page in line order: the runs of bad data and the lines of
    // another width than the page's.
    void say_damage_in_line_order(int width) {
        std::size_t d = 0, w = 0;
        for (;;) {
            while (w < width_runs_.size() && width_runs_[w].width == width) ++w;
            const bool damage_left = d < damage_runs_.size(), width_left = w < width_runs_.size();
            if (!damage_left && !width_left) break;
            if (damage_left && (!width_left || damage_runs_[d].first < width_runs_[w].first)) {
                say_damage_run(damage_runs_[d++]);
            } else {
                say_width_run(width_runs_[w++], width);
            }
        }
        if (unrecorded_damage_ > 0) {
            report_("page " + std::to_string(facts_.number) + ": " + std::to_string(unrecorded_damage_) +
                    " more damaged lines from line " + std::to_string(unrecorded_damage_from_) +
                    " on; each is repaired as a copy of the line above");
        }
    }

    // A whole line's width, counted for the page's width and kept for the report.
    void count_width(int width) {
        if (lines_of_width_[width]++ == 0) widths_seen_.push_back(width);
        if (width != 0 && (usual_width_ == 0 || lines_of_width_[width] > lines_of_width_[usual_width_])) usual_width_ = width;
        if (!width_runs_.empty()) {
            WidthRun& last = width_runs_.back();
            if (last.width == width && last.first + last.count == facts_.lines) {
                ++last.count;
                return;
            }
        }
        if (width_runs_.size() < kMostWidthRuns) {
            width_runs_.push_back({facts_.lines, 1, width});
        } else if (unrecorded_from_ == 0) {
            unrecorded_from_ = facts_.lines;
        }
    }

    // The width most of the page's whole lines have; in a tie the header's, else the
    // wider. A line of no dots gives no width: the header's when no other line is whole.
    int page_width() const {
        int best = facts_.header_width;
        long long most = lines_of_width_[best];
        for (int w : widths_seen_) {
            const long long n = lines_of_width_[w];
            if (w == 0) continue;
            if (n > most || (n == most && best != facts_.header_width && w > best)) {
                best = w;
                most = n;
            }
        }
        return best;
    }

    // Lines of another width than the page's are damage: cut or widened with white to
    // it, each run of them reported once (past kMostWidthRuns runs, the rest together).
    void settle_width() {
        const int width = page_width();
        facts_.width = width;
        raster_.set_width(width);
        long long whole = 0, reported = 0;
        for (int w : widths_seen_) whole += lines_of_width_[w];
        const long long odd = whole - lines_of_width_[width];
        for (const WidthRun& run : width_runs_) {
            if (run.width == width) continue;
            reported += run.count;
            facts_.longest_damage = std::max(facts_.longest_damage, run.count);
        }
        say_damage_in_line_order(width);
        if (odd > reported) {
            report_("page " + std::to_string(facts_.number) + ": " + std::to_string(odd - reported) +
                    " more lines from line " + std::to_string(unrecorded_from_) + " on are not " + std::to_string(width) +
                    " dots wide; each is cut or widened with white to it");
        }
        facts_.damaged_lines += odd;
        damaged_total_ += odd;
        if (width != facts_.header_width) {
            report_("page " + std::to_string(facts_.number) + ": its lines are " + std::to_string(width) +
                    " dots wide, not the header's " + std::to_string(facts_.header_width) + "; the page is " +
                    std::to_string(width) + " dots wide");
        }
    }

    void finish_page(bool by_page_end) {
        report_damage_run();
        if (facts_.lines == 0) return;  // EOLs with no line between them make no page
        facts_.ended_by_page_end = by_page_end;
        settle_width();
        if (!by_page_end) {
            report_("page " + std::to_string(facts_.number) + ": the data ends without a page end, after " +
                    std::to_string(facts_.lines) + (facts_.lines == 1 ? " line" : " lines"));
        }
        if (failure_.empty()) failure_ = consumer_.take_page(facts_, raster_);
        facts_.lines = 0;
    }

    PageConsumer& consumer_;
    const Reporter& report_;
    PageRaster raster_;
    PageFacts facts_;
    bool keep_rows_ = true;
    int pages_ = 0;
    long long damaged_total_ = 0;
    std::string failure_;

    // The page's whole lines by width, and the runs of equal width in order.
    static constexpr std::size_t kMostWidthRuns = 1 << 16;
    long long lines_of_width_[kMaxLineDots + 1] = {};
    std::vector<int> widths_seen_;
    std::vector<WidthRun> width_runs_;
    long long unrecorded_from_ = 0;  // the first line past kMostWidthRuns runs, or 0

    std::uint64_t lines_[2][kLineWords + 1] = {};
    std::uint64_t* line_ = lines_[0];      // the line being decoded
    std::uint64_t* previous_ = lines_[1];  // the last whole line kept
    int previous_width_ = 0;
    int usual_width_ = 0;  // the width most whole lines have had so far, 0 before any
    int previous_words_ = 0;  // the words of previous_ that may hold dots, whatever the page
    int x_ = 0;
    int eols_ = 1;  // as after an EOL: no line open
    bool damaged_ = false;
    bool overlong_ = false;
    bool cut_ = false;
    bool eol_damaged_ = false;  // the line is whole, the next read after its damaged EOL
    long long damage_first_ = 0;
    long long damage_count_ = 0;
    DamageReason damage_reason_ = DamageReason::BadCode;
    std::vector<DamageRun> damage_runs_;  // the page's, in line order
    long long unrecorded_damage_ = 0;     // damaged lines past kMostWidthRuns runs
    long long unrecorded_damage_from_ = 0;
};

}  // namespace

DocumentResult read_fax_pages(std::FILE* file, const std::string& name, PageConsumer& consumer, const Reporter& report) {
    DocumentResult result;
    FaxHeader header{};
    result.failure = read_fax_header(file, name, header);
    if (!result.failure.empty()) return result;
    // The decoder's bits and counters; no printer, and the sink rescues what it meets.
    auto run = std::make_unique<PrintRun>(stderr, OnFailure::return_failure);
    run->job.fine = fine_of(header);
    const int ydpi = run->job.fine != 0 ? kFineLinesPerInch : kNormalLinesPerInch;
    auto sink = std::make_unique<RasterSink>(width_of(header), ydpi, consumer, report);
    std::size_t got = 0;
    do {
        int error = 0;
        got = append_next_block(*run, file, error);
        if (error != 0) {
            result.failure = read_error_message(name, error);
            return result;
        }
        run_decoder::decode_pending(*sink, *run);
    } while (got == kBlockBytes && sink->failure().empty());
    if (sink->failure().empty()) {
        // What is left pending is at most 12 characters that match no code yet; a '1'
        // among them is the start of a code the data cuts off.
        sink->finish(std::memchr(pending_bit_text(*run), '1', static_cast<std::size_t>(run->job.bit_count)) != nullptr);
    }
    if (!sink->failure().empty()) result.failure = name + ": " + sink->failure();
    result.pages = sink->pages();
    result.damaged_lines = sink->damaged_lines();
    return result;
}

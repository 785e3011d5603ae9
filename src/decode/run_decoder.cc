#include "decode/run_decoder.h"

#include <cstring>

#include "band/placement.h"
#include "common/fatal.h"
#include "common/print_job.h"
#include "decode/mh_codes.h"

namespace {

constexpr int kEolZeros = 11;  // eleven or more zeros and a one make an EOL anywhere

// True when the code's characters stand at p. Most codes differ in their first
// characters, so the loop usually ends there.
bool code_at(const CodeEntry& entry, const char* p) {
    for (int k = 0; k < entry.length; ++k) {
        if (entry.code[k] != p[k]) {
            return false;
        }
    }
    return true;
}

// The entry of table whose code begins the pending text at p, or nullptr. Walks in
// ascending length and gives up at the first code longer than what is pending.
const CodeEntry* find_code(const CodeEntry* table, const char* p) {
    for (const CodeEntry* entry = table; entry->length != 0; ++entry) {
        if (entry->length > job.bit_count) {
            return nullptr;
        }
        if (code_at(*entry, p)) {
            return entry;
        }
    }
    return nullptr;
}

void keep_pending(const char* p) {
    std::memmove(bit_text.data(), p, static_cast<std::size_t>(job.bit_count) + 1);
}

void consume(const char*& p, int n) {
    p += n;
    job.bit_count = wrap16(job.bit_count - n);
}

void take_eol(const char*& p, int zeros) {
    consume(p, zeros + 1);
    job.color = 0;
    end_of_line();
    if (job.eol_count == 2) {
        end_of_page();
    }
}

}  // namespace

void decode_bits() {
    const char* p = bit_text.data();
    for (;;) {
        const char* one = std::strchr(p, '1');
        if (one == nullptr) {
            if (job.bit_count > kEolZeros) {
                consume(p, job.bit_count - kEolZeros);
            }
            keep_pending(p);
            return;
        }
        auto zeros = static_cast<int>(one - p);
        if (zeros >= kEolZeros) {
            take_eol(p, zeros);
            continue;
        }
        const CodeEntry* entry = find_code(job.color == 1 ? black_codes : white_codes, p);
        if (entry == nullptr) {
            if (job.bit_count >= kLongestCode) {
                fatal("MH Code error!!:%d-%d[%s]\n", job.block_no, job.bit_count, p);
            }
            keep_pending(p);
            return;
        }
        put_run(job.color, entry->run);
        if (entry->run < 64) {
            job.color = job.color == 0 ? 1 : 0;
        }
        consume(p, entry->length);
    }
}

/*
 * Checks how bytes of a data file become pending text of '0' and '1' characters, lowest bit first,
 * and how a read reports the end of the data. The fixture puts bytes in a temporary stream and
 * attaches it to the job; read_block then adds to the pending text and updates the block and bit
 * counters the tests inspect.
 */
#include "decode/bit_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fatal_output.h"
#include "support/fresh_job.h"

namespace {

TEST(BitsOfByte, TakesBitZeroFirst) {
    struct Case {
        std::uint8_t byte;
        const char* text;
    } cases[] = {{0x01, "10000000"}, {0x80, "00000001"}, {0x00, "00000000"}, {0xB2, "01001101"}, {0xFF, "11111111"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.byte});
        char out[9];
        // The filler leaves no zero byte in the buffer, so the comparison holds only if
        // bits_of_byte writes the terminator itself.
        std::memset(out, 'x', sizeof out);
        bits_of_byte(c.byte, out);
        EXPECT_STREQ(out, c.text);
    }
}

class ReadBlock : public FreshJob {
protected:
    void TearDown() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    void open_data(const std::string& data) {
        file_ = std::tmpfile();
        std::fwrite(data.data(), 1, data.size(), file_);
        std::rewind(file_);
        attach_data_file(run, file_, "fax.dat");
    }
    std::FILE* file_ = nullptr;
};

TEST_F(ReadBlock, ShortDataPartIsOneShortRead) {
    // 100 bytes give 800 characters; the last byte, 0x01, starts at character 99 * 8 = 792 and
    // shows its set bit first.
    open_data(std::string(99, '\0') + '\x01');
    EXPECT_EQ(read_block(run), 1);
    EXPECT_EQ(job.block_no, 1);
    EXPECT_EQ(job.bit_count, 800);
    EXPECT_EQ(std::string(pending_bit_text(run) + 792), "10000000");
}

TEST_F(ReadBlock, AppendsAfterPendingCharactersAndCountsTheEmptyLastRead) {
    open_data(std::string(1024, '\xFF'));
    append_bit_chars(run, "101", 3);
    EXPECT_EQ(read_block(run), 0);
    EXPECT_EQ(job.bit_count, 3 + 8192);
    EXPECT_EQ(std::string(pending_bit_text(run)), "101" + std::string(8192, '1'));

    // Dropping the count to 0 discards the 8195 pending characters, so what follows shows only
    // what the empty read adds.
    job.bit_count = 0;
    EXPECT_EQ(read_block(run), 1);  // nothing left: the read comes back empty
    EXPECT_EQ(job.block_no, 2);
    EXPECT_EQ(job.bit_count, 0);
    EXPECT_STREQ(pending_bit_text(run), "");
}

// A stream whose reads fail after its first bytes, as a failing disk or network file
// system does: a real FILE, so the error reaches read_block the way the C library
// reports it.
ssize_t failing_read(void*, char* buffer, std::size_t) {
    static bool first = true;
    if (first) {
        first = false;
        std::memset(buffer, 0, 10);
        return 10;
    }
    errno = EIO;
    return -1;
}

TEST_F(ReadBlock, ReadErrorIsFatalAndNamesTheFile) {
    cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
    // The stream is attached inside the exit statement, which runs in a child process, so file_
    // stays null here and TearDown has nothing to close.
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            attach_data_file(run, fopencookie(nullptr, "r", io), "broken.fax");
            read_block(run);
        },
        ::testing::ExitedWithCode(1), literally("broken.fax: read error: Input/output error\n"));
}

}  // namespace

// PCM output of the tool: a RIFF/WAVE or raw file, written so that nothing
// but OUTPUT itself ever changes. A regular file (or a name not yet taken)
// is written to a new temporary file in the same directory and renamed
// over OUTPUT only when the decode succeeded; a symbolic link at OUTPUT is
// thus replaced, never written through. A device or FIFO is written in
// place. "-" is standard output.
#ifndef MP3D_PCM_OUTPUT_H
#define MP3D_PCM_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

enum class PcmFormat { wav, raw };

// The 44-byte header of a 16-bit PCM WAVE file; data_bytes above what the
// size fields can hold gives the streaming form (both sizes 0xFFFFFFFF).
void wav_header(uint8_t out[44], int channels, int rate, uint64_t data_bytes);
constexpr uint64_t kWavStreaming = UINT64_MAX;

class PcmOutput {
public:
    PcmOutput() = default;
    ~PcmOutput();
    PcmOutput(const PcmOutput &) = delete;
    PcmOutput &operator=(const PcmOutput &) = delete;

    // `input_fd`: the input, which OUTPUT must not replace (-1: none).
    // On failure `err` is "NAME: cause", or empty for a closed pipe.
    bool open(const std::string &path, PcmFormat format, int input_fd, std::string &err);
    // The stream's layout, known from its first block; writes the WAV header.
    bool start(int channels, int rate, std::string &err);
    // Interleaved samples of `channels` channels; a WAV keeps the channel
    // count of its header, converting blocks that differ.
    bool write(const int16_t *samples, size_t frames, int channels, std::string &err);
    // Sizes fixed up where the output can seek; the file renamed into place.
    bool finish(std::string &err);
    // Leaves nothing behind: the temporary file is removed.
    void abort();

    const std::string &name() const { return name_; }
    bool started() const { return started_; }
    bool converted() const { return converted_; }
    uint64_t frames_written() const { return frames_; }

private:
    bool put(const uint8_t *p, size_t n, std::string &err);
    bool fail(std::string &err, int e);
    int fd_ = -1;
    bool own_fd_ = false;
    std::string path_, temp_, name_;
    PcmFormat format_ = PcmFormat::wav;
    bool started_ = false, converted_ = false;
    int channels_ = 0, rate_ = 0;
    off_t header_at_ = -1;  // where the header went, when the output can seek
    uint64_t frames_ = 0;
    std::vector<uint8_t> buf_;
};

// A file or stream name fit for a one-line message: control characters
// shown as '?'.
std::string display_name(const std::string &path);

}  // namespace host

#endif

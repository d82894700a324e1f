/*
 * Uses FFmpeg to turn a PNG into RGBA pixels, and a WebM held in memory into timed pictures and
 * sound. DecodePicture does it all in one call and frees its contexts before returning.
 * VideoDecoder::Open sets up input, streams and resampler step by step inside Impl, whose
 * destructor cleans up however far that got. NextFrame then feeds packets to the matching decoder,
 * and TakePictures or TakeSound empties that decoder after each one. Pictures wait in ready, while
 * sound goes straight to the caller.
 */
#include "platform/ads/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>

namespace rumble::ads {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// RGBA pixels of a decoded frame, through a scaler kept by the caller.
std::shared_ptr<Pixels> ToRgba(const AVFrame* frame, SwsContext** scaler) {
  *scaler = sws_getCachedContext(*scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The cached context is reused while size and format stay the same and replaced when they
  // change, which is why the result is written back through the caller's pointer.
  if (!*scaler) return nullptr;
  auto out = std::make_shared<Pixels>();
  out->width = frame->width;
  out->height = frame->height;
  // Widened to size_t before multiplying, so the product is not computed in int. Rows are packed
  // at 4 bytes a pixel: 640x360 gives a stride of 2560 and 921600 bytes.
  out->rgba.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 4);
  uint8_t* dst[1] = {out->rgba.data()};
  const int stride[1] = {frame->width * 4};
  sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
  return out;
}

// FFmpeg's own log lines would repeat what our messages say, on stderr.
void QuietLibraries() {
  // The initializer of a local static runs once, even when several threads arrive together.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

bool SizeAcceptable(int w, int h) { return w > 0 && h > 0 && w <= kMaxMediaSide && h <= kMaxMediaSide; }

}  // namespace

std::optional<Pixels> DecodePicture(std::string_view bytes, std::string* error) {
  QuietLibraries();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  if (!codec) {
    *error = "no PNG decoder";
    return std::nullopt;
  }
  // The decoder was picked by its id, not by looking at the data, so the PNG signature is checked
  // here.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
    *error = "not a PNG picture";
    return std::nullopt;
  }
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::optional<Pixels> out;
  // From here on each step runs only while rc is not negative, so the code of the first failure
  // reaches the message.
  int rc = context && packet && frame ? avcodec_open2(context, codec, nullptr) : AVERROR(ENOMEM);
  // FFmpeg decoders may read a little past the end of their input. av_new_packet allocates that
  // padding, which a string_view cannot promise, hence the copy.
  if (rc >= 0) rc = av_new_packet(packet, static_cast<int>(bytes.size()));
  if (rc >= 0) {
    std::memcpy(packet->data, bytes.data(), bytes.size());
    rc = avcodec_send_packet(context, packet);
  }
  if (rc >= 0) rc = avcodec_receive_frame(context, frame);
  if (rc < 0) {
    *error = "the picture cannot be decoded: " + AvError(rc);
  } else if (!SizeAcceptable(frame->width, frame->height)) {
    *error = "the picture is too large";
  } else if (auto rgba = ToRgba(frame, &scaler)) {
    out = std::move(*rgba);
  } else {
    *error = "the picture's pixel format cannot be converted";
  }
  // These four accept null, so one clean-up path serves success and failure at any step.
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

struct VideoDecoder::Impl {
  // The demuxer reads from this string through Read and Seek for as long as the decoder lives, so
  // it must not be changed after Open.
  std::string bytes;
  size_t readAt = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoStream = -1, audioStream = -1;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int channels = 0, sampleRate = 0;
  bool ended = false;
  std::deque<VideoFrame> ready;

  // Also runs after an Open that stopped halfway, so members may still be null. The format context
  // goes before io because it reads through it, and closing it leaves a custom io alone. The
  // buffer is freed through io->buffer, since FFmpeg may have replaced the one allocated in Open.
  ~Impl() {
    swr_free(&resampler);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Impl*>(opaque);
    const size_t left = self->bytes.size() - self->readAt;
    // The end has to be reported as AVERROR_EOF; a return of 0 does not mean that to FFmpeg.
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, self->bytes.data() + self->readAt, n);
    self->readAt += n;
    return static_cast<int>(n);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    const int64_t size = static_cast<int64_t>(self->bytes.size());
    // AVSEEK_SIZE asks for the total size and must not move the position.
    if (whence == AVSEEK_SIZE) return size;
    int64_t to = offset;
    // The mask drops FFmpeg's extra flag bits from whence. In a file of 1000 bytes read up to 200,
    // SEEK_CUR with 50 leads to 250 and SEEK_END with -100 to 900.
    if ((whence & 3) == SEEK_CUR) to += static_cast<int64_t>(self->readAt);
    else if ((whence & 3) == SEEK_END) to += size;
    // Keeps readAt within the string, without which the subtraction in Read would wrap. Seeking
    // exactly to the end is allowed; the next Read then reports it.
    if (to < 0 || to > size) return -1;
    self->readAt = static_cast<size_t>(to);
    return to;
  }

  double Seconds(int stream, int64_t pts) const {
    if (pts == AV_NOPTS_VALUE) return 0;
    // A time base of 1/1000 turns pts 1500 into 1.5 seconds.
    return static_cast<double>(pts) * av_q2d(format->streams[stream]->time_base);
  }

  void TakeSound(std::vector<SoundChunk>& sound) {
    while (avcodec_receive_frame(audio, frame) >= 0) {
      // This is an upper bound used to size the buffer; swr_convert returns the real count, and
      // the chunk is cut to it below. Counts are per channel, so 960 stereo samples take 1920
      // values.
      const int outSamples = swr_get_out_samples(resampler, frame->nb_samples);
      SoundChunk chunk;
      chunk.time = Seconds(audioStream, frame->best_effort_timestamp);
      chunk.samples.resize(static_cast<size_t>(std::max(0, outSamples)) * static_cast<size_t>(channels));
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.samples.data())};
      const int got = swr_convert(resampler, out, outSamples, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
      // Released before the test, so that a skipped frame is let go as well.
      av_frame_unref(frame);
      if (got <= 0) continue;
      chunk.samples.resize(static_cast<size_t>(got) * static_cast<size_t>(channels));
      sound.push_back(std::move(chunk));
    }
  }

  void TakePictures() {
    while (avcodec_receive_frame(video, frame) >= 0) {
      VideoFrame out;
      out.time = Seconds(videoStream, frame->best_effort_timestamp);
      // A frame whose size differs from the codec context's gets no picture and is dropped, as is
      // one that cannot be converted.
      if (frame->width == video->width && frame->height == video->height) out.picture = ToRgba(frame, &scaler);
      av_frame_unref(frame);
      if (out.picture) ready.push_back(std::move(out));
    }
  }
};

VideoDecoder::VideoDecoder() : impl_(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::Open(std::string bytes, std::string* error) {
  QuietLibraries();
  std::unique_ptr<VideoDecoder> decoder(new VideoDecoder());
  Impl& m = *decoder->impl_;
  m.bytes = std::move(bytes);
  constexpr int kBuffer = 32 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  // Impl's own address is handed to the callbacks, so it must stay where it is; impl_ keeps it on
  // the heap. Once this succeeds, ~Impl frees the buffer, and only on failure is it freed here.
  m.io = buffer ? avio_alloc_context(buffer, kBuffer, 0, &m, &Impl::Read, nullptr, &Impl::Seek) : nullptr;
  m.format = avformat_alloc_context();
  if (!m.io || !m.format) {
    if (!m.io) av_free(buffer);
    *error = "out of memory";
    return nullptr;
  }
  m.format->pb = m.io;
  // With pb set, no file name is needed. On failure FFmpeg frees the context and nulls the
  // pointer, so ~Impl does not free it again.
  int rc = avformat_open_input(&m.format, nullptr, nullptr, nullptr);
  if (rc < 0) {
    *error = "not a video: " + AvError(rc);
    return nullptr;
  }
  // Rewarded videos are WebM; a picture or another container is not what the server promised.
  if (std::string_view(m.format->iformat->name).find("webm") == std::string_view::npos) {
    *error = std::string("not a WebM video but ") + m.format->iformat->name;
    return nullptr;
  }
  if ((rc = avformat_find_stream_info(m.format, nullptr)) < 0) {
    *error = "the video's streams cannot be read: " + AvError(rc);
    return nullptr;
  }
  // Returns the index of the opened stream, or -1 if there is none or it cannot be decoded. Video
  // is required, sound is not.
  auto openStream = [&](AVMediaType type, AVCodecContext** context) {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(m.format, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return -1;
    *context = avcodec_alloc_context3(codec);
    if (!*context || avcodec_parameters_to_context(*context, m.format->streams[index]->codecpar) < 0) return -1;
    (*context)->thread_count = 1;
    return avcodec_open2(*context, codec, nullptr) < 0 ? -1 : index;
  };
  m.videoStream = openStream(AVMEDIA_TYPE_VIDEO, &m.video);
  if (m.videoStream < 0) {
    *error = "the file has no video stream that can be decoded";
    return nullptr;
  }
  if (!SizeAcceptable(m.video->width, m.video->height)) {
    *error = "the video's frames are too large";
    return nullptr;
  }
  m.audioStream = openStream(AVMEDIA_TYPE_AUDIO, &m.audio);
  if (m.audioStream >= 0) {
    // More than two channels are mixed down, so 6 become 2. The rate stays as it is; the resampler
    // changes only sample format and channel layout.
    m.channels = std::clamp(m.audio->ch_layout.nb_channels, 1, 2);
    m.sampleRate = m.audio->sample_rate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, m.channels);
    if (m.sampleRate <= 0 || swr_alloc_set_opts2(&m.resampler, &outLayout, AV_SAMPLE_FMT_S16, m.sampleRate,
                                                  &m.audio->ch_layout, m.audio->sample_fmt, m.sampleRate, 0,
                                                  nullptr) < 0 ||
        swr_init(m.resampler) < 0) {
      // A video whose sound cannot be read still plays, silently.
      avcodec_free_context(&m.audio);
      swr_free(&m.resampler);
      m.audioStream = -1;
      m.channels = m.sampleRate = 0;
    }
  }
  m.packet = av_packet_alloc();
  m.frame = av_frame_alloc();
  if (!m.packet || !m.frame) {
    *error = "out of memory";
    return nullptr;
  }
  return decoder;
}

int VideoDecoder::width() const { return impl_->video->width; }
int VideoDecoder::height() const { return impl_->video->height; }
double VideoDecoder::frameRate() const {
  const AVRational r = impl_->format->streams[impl_->videoStream]->avg_frame_rate;
  // Falls back to 25 when the container gives no usable average rate.
  return r.num > 0 && r.den > 0 ? av_q2d(r) : 25.0;
}
double VideoDecoder::duration() const {
  // FFmpeg counts this in microseconds, so 12500000 is 12.5 seconds; an unknown duration gives 0.
  return impl_->format->duration > 0 ? static_cast<double>(impl_->format->duration) / AV_TIME_BASE : 0.0;
}
bool VideoDecoder::hasSound() const { return impl_->audioStream >= 0; }
int VideoDecoder::sampleRate() const { return impl_->sampleRate; }
int VideoDecoder::channels() const { return impl_->channels; }

// Reads until a picture is ready, appending the sound met on the way. The last call can add
// drained sound and still return false, so the caller should look at sound in that case too.
bool VideoDecoder::NextFrame(VideoFrame& frame, std::vector<SoundChunk>& sound) {
  Impl& m = *impl_;
  while (m.ready.empty() && !m.ended) {
    const int rc = av_read_frame(m.format, m.packet);
    if (rc < 0) {
      // The end: drain what the decoders still hold.
      m.ended = true;
      // A null packet starts draining. ended is set first, so this happens once, and later calls
      // just hand out what is left in ready.
      avcodec_send_packet(m.video, nullptr);
      m.TakePictures();
      if (m.audio) {
        avcodec_send_packet(m.audio, nullptr);
        m.TakeSound(sound);
      }
      break;
    }
    if (m.packet->stream_index == m.videoStream) {
      // A packet the decoder refuses is skipped and reading goes on with the next.
      if (avcodec_send_packet(m.video, m.packet) >= 0) m.TakePictures();
    } else if (m.packet->stream_index == m.audioStream && m.audio) {
      if (avcodec_send_packet(m.audio, m.packet) >= 0) m.TakeSound(sound);
    }
    av_packet_unref(m.packet);
  }
  if (m.ready.empty()) return false;
  frame = std::move(m.ready.front());
  m.ready.pop_front();
  return true;
}

}  // namespace rumble::ads

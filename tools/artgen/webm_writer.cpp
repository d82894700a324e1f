/*
 * Turns RGBA pictures and a mono wave into VP8 and Vorbis packets and muxes them into one WebM
 * file. Open builds the muxer, both encoders and the pixel converter, and hands out a writer once
 * all of them exist. AddFrame and AddSound wrap their input in an AVFrame and pass it to
 * Impl::Encode, which moves the finished packets on to the muxer. Finish drains both encoders and
 * then writes the trailer, so it comes last and once. A failure in any of these calls clears a
 * shared ok flag that stays cleared, so the result of Finish covers the whole run.
 */
#include "webm_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>

#include "sound.h"

namespace rumble::artgen {

struct WebmWriter::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t nextVideoPts = 0;
  int width = 0, height = 0, sampleRate = 0;
  bool ok = true;

  // Also runs on a half-built Impl when Open gives up early: the FFmpeg free functions used here
  // accept null pointers. The output file is reached through format, so it is closed before the
  // context is freed.
  ~Impl() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends one frame (null: flush) and writes every packet that comes out.
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* input) {
    // A null input puts the encoder into draining mode, after which it takes no more frames.
    if (avcodec_send_frame(codec, input) < 0) return false;
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet);
      // Neither code is an error: EAGAIN means the encoder wants more input first, EOF that a
      // drained encoder has nothing left.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      // The encoder counts in its own time base and the muxer in the stream's, which writing the
      // header may have changed. With WebM's millisecond ticks, frame 3 at 25 fps becomes 120.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so the same one serves
      // the next round.
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

std::unique_ptr<WebmWriter> WebmWriter::Open(const std::string& path, int width, int height, int fps,
                                             int sampleRate) {
  std::unique_ptr<WebmWriter> writer(new WebmWriter());
  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  impl->sampleRate = sampleRate;
  // Returning nullptr from here also drops impl, whose destructor releases whatever had been set
  // up by then.
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "artgen: cannot write %s: %s\n", path.c_str(), what);
    return nullptr;
  };
  if (avformat_alloc_output_context2(&impl->format, nullptr, "webm", path.c_str()) < 0) return fail("no WebM muxer");
  // The muxer stamps no creation time or library version that would change the bytes.
  impl->format->flags |= AVFMT_FLAG_BITEXACT;
  // Vorbis starts with a priming delay; shift both streams so no time stamp is negative.
  impl->format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
  // The sound is written after the last frame: buffer what it takes to interleave them.
  impl->format->max_interleave_delta = 0;

  const AVCodec* vp8 = avcodec_find_encoder_by_name("libvpx");
  const AVCodec* vorbis = avcodec_find_encoder_by_name("libvorbis");
  if (!vp8 || !vorbis) return fail("no VP8 or Vorbis encoder");

  impl->video = avcodec_alloc_context3(vp8);
  impl->video->width = width;
  impl->video->height = height;
  // One tick is one frame, which is why AddFrame can use a plain frame counter as the time stamp.
  impl->video->time_base = {1, fps};
  impl->video->framerate = {fps, 1};
  impl->video->pix_fmt = AV_PIX_FMT_YUV420P;
  impl->video->bit_rate = 300'000;
  // At most two seconds between key frames, for example 60 frames at 30 fps.
  impl->video->gop_size = fps * 2;
  impl->video->thread_count = 1;
  impl->video->flags |= AV_CODEC_FLAG_BITEXACT;
  // Must be set before avcodec_open2: it makes the encoder put its headers in extradata, where a
  // container with a global header expects them.
  if (impl->format->oformat->flags & AVFMT_GLOBALHEADER) impl->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(impl->video->priv_data, "deadline", "good", 0);
  if (avcodec_open2(impl->video, vp8, nullptr) < 0) return fail("the VP8 encoder refused its settings");

  impl->audio = avcodec_alloc_context3(vorbis);
  impl->audio->sample_rate = sampleRate;
  impl->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // One channel of planar float, so all samples of a frame lie in data[0], where AddSound copies
  // them.
  av_channel_layout_default(&impl->audio->ch_layout, 1);
  impl->audio->bit_rate = 48'000;
  impl->audio->time_base = {1, sampleRate};
  impl->audio->flags |= AV_CODEC_FLAG_BITEXACT;
  if (impl->format->oformat->flags & AVFMT_GLOBALHEADER) impl->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(impl->audio, vorbis, nullptr) < 0) return fail("the Vorbis encoder refused its settings");

  impl->videoStream = avformat_new_stream(impl->format, nullptr);
  impl->audioStream = avformat_new_stream(impl->format, nullptr);
  if (!impl->videoStream || !impl->audioStream) return fail("no streams");
  // Copied after the encoders are open, because the extradata they produced has to reach the
  // header.
  avcodec_parameters_from_context(impl->videoStream->codecpar, impl->video);
  avcodec_parameters_from_context(impl->audioStream->codecpar, impl->audio);
  impl->videoStream->time_base = impl->video->time_base;
  impl->audioStream->time_base = impl->audio->time_base;

  if (avio_open(&impl->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("the file cannot be opened");
  if (avformat_write_header(impl->format, nullptr) < 0) return fail("the header cannot be written");

  impl->frame = av_frame_alloc();
  impl->packet = av_packet_alloc();
  impl->scale = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                               SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!impl->frame || !impl->packet || !impl->scale) return fail("out of memory");
  writer->impl_ = std::move(impl);
  return writer;
}

// Defined here, where Impl is a complete type; the unique_ptr in the header could not delete it
// otherwise.
WebmWriter::~WebmWriter() = default;

bool WebmWriter::AddFrame(const std::vector<uint8_t>& rgba) {
  Impl& m = *impl_;
  if (rgba.size() != static_cast<size_t>(m.width * m.height * 4)) return m.ok = false;
  // A new frame each time, since the encoder may keep a reference to the last one; av_frame_free
  // gives up just ours.
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = m.width;
  f->height = m.height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return m.ok = false;
  }
  const uint8_t* src[1] = {rgba.data()};
  // The input rows are packed without padding, so a 320 pixel row takes 1280 bytes. The
  // destination strides come from the frame, as its rows may be padded.
  const int stride[1] = {m.width * 4};
  sws_scale(m.scale, src, stride, 0, m.height, f->data, f->linesize);
  f->pts = m.nextVideoPts++;
  const bool ok = m.Encode(m.video, m.videoStream, f);
  av_frame_free(&f);
  return m.ok = m.ok && ok;
}

bool WebmWriter::AddSound(const Wave& wave) {
  Impl& m = *impl_;
  // Encoders with a fixed frame size want exactly that many samples per frame, except in the last;
  // 1024 is used when the encoder names no size.
  const int chunk = m.audio->frame_size > 0 ? m.audio->frame_size : 1024;
  // Time stamps start at 0 in each call and count samples, so the whole track goes in with one
  // call. With chunks of 1024, 2500 samples make frames of 1024, 1024 and 452 at 0, 1024 and 2048.
  int64_t pts = 0;
  for (size_t at = 0; at < wave.samples.size(); at += static_cast<size_t>(chunk)) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(chunk), wave.samples.size() - at));
    AVFrame* f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = m.sampleRate;
    av_channel_layout_copy(&f->ch_layout, &m.audio->ch_layout);
    f->nb_samples = n;
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      return m.ok = false;
    }
    std::copy_n(wave.samples.data() + at, n, reinterpret_cast<float*>(f->data[0]));
    f->pts = pts;
    pts += n;
    const bool ok = m.Encode(m.audio, m.audioStream, f);
    av_frame_free(&f);
    if (!ok) return m.ok = false;
  }
  return m.ok;
}

bool WebmWriter::Finish() {
  Impl& m = *impl_;
  // Encode stands left of && so that both encoders are drained and the trailer is written even
  // after an earlier failure.
  m.ok = m.Encode(m.video, m.videoStream, nullptr) && m.ok;
  m.ok = m.Encode(m.audio, m.audioStream, nullptr) && m.ok;
  m.ok = av_write_trailer(m.format) == 0 && m.ok;
  return m.ok;
}

}  // namespace rumble::artgen

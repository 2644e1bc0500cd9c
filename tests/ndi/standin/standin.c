/* A stand-in for the NDI runtime: the entry points the program loads, with a
   record of every frame each sender is sent, for the tests to read back.
   Built in variants: STANDIN_INIT_FALSE (initialise answers false) and
   STANDIN_NO_FINDER_SOURCES (one entry point left out). */
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  const char* ndi_name;
  const char* groups;
  bool clock_video;
  bool clock_audio;
} send_create_t;

typedef struct {
  int xres, yres;
  uint32_t fourcc;
  int frame_rate_n, frame_rate_d;
  float picture_aspect_ratio;
  int frame_format;
  int64_t timecode;
  uint8_t* data;
  int line_stride;
  const char* metadata;
  int64_t timestamp;
} video_frame_t;

/* What the tests read for each frame sent. */
typedef struct {
  int64_t mono_ns;
  int xres, yres;
  uint32_t fourcc;
  int frame_rate_n, frame_rate_d;
  int frame_format;
  int64_t timecode;
  int line_stride;
  uint8_t alpha_min, alpha_max;
  uint8_t first_pixel[4];
  uint8_t center_pixel[4];
} standin_frame_t;

typedef struct sender {
  char name[256];
  bool clock_video, clock_audio;
  bool destroyed;
  standin_frame_t* frames;
  int count, cap;
} sender_t;

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static sender_t* senders[256];
static int n_senders;

bool NDIlib_initialize(void) {
#ifdef STANDIN_INIT_FALSE
  return false;
#else
  return true;
#endif
}
void NDIlib_destroy(void) {}

void* NDIlib_send_create(const send_create_t* c) {
  if (!c || !c->ndi_name || strcmp(c->ndi_name, "refuse (me)") == 0) return NULL;
  sender_t* s = calloc(1, sizeof *s);
  strncpy(s->name, c->ndi_name, sizeof s->name - 1);
  s->clock_video = c->clock_video;
  s->clock_audio = c->clock_audio;
  pthread_mutex_lock(&mu);
  if (n_senders < 256) senders[n_senders++] = s;
  pthread_mutex_unlock(&mu);
  return s;
}

void NDIlib_send_destroy(void* p) {
  pthread_mutex_lock(&mu);
  ((sender_t*)p)->destroyed = true;
  pthread_mutex_unlock(&mu);
}

void NDIlib_send_send_video_v2(void* p, const video_frame_t* f) {
  sender_t* s = p;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  standin_frame_t r = {0};
  r.mono_ns = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
  r.xres = f->xres;
  r.yres = f->yres;
  r.fourcc = f->fourcc;
  r.frame_rate_n = f->frame_rate_n;
  r.frame_rate_d = f->frame_rate_d;
  r.frame_format = f->frame_format;
  r.timecode = f->timecode;
  r.line_stride = f->line_stride;
  r.alpha_min = 255;
  r.alpha_max = 0;
  for (int y = 0; y < f->yres; ++y)
    for (int x = 0; x < f->xres; ++x) {
      uint8_t a = f->data[(size_t)y * f->line_stride + (size_t)x * 4 + 3];
      if (a < r.alpha_min) r.alpha_min = a;
      if (a > r.alpha_max) r.alpha_max = a;
    }
  memcpy(r.first_pixel, f->data, 4);
  memcpy(r.center_pixel, f->data + (size_t)(f->yres / 2) * f->line_stride + (size_t)(f->xres / 2) * 4, 4);
  pthread_mutex_lock(&mu);
  if (s->count == s->cap) {
    s->cap = s->cap ? s->cap * 2 : 64;
    s->frames = realloc(s->frames, (size_t)s->cap * sizeof *s->frames);
  }
  s->frames[s->count++] = r;
  pthread_mutex_unlock(&mu);
}

void* NDIlib_find_create_v2(const void* settings) { (void)settings; return NULL; }
void NDIlib_find_destroy(void* f) { (void)f; }
bool NDIlib_find_wait_for_sources(void* f, uint32_t ms) { (void)f; (void)ms; return false; }
#ifndef STANDIN_NO_FINDER_SOURCES
const void* NDIlib_find_get_current_sources(void* f, uint32_t* n) { (void)f; if (n) *n = 0; return NULL; }
#endif

/* ---- read back by the tests ---- */

/* Senders made so far (destroyed ones included), in order of creation. */
int standin_sender_count(void) {
  pthread_mutex_lock(&mu);
  int n = n_senders;
  pthread_mutex_unlock(&mu);
  return n;
}

/* Sender i: its name, whether it was destroyed, whether clocking was asked, and up to max frames. */
int standin_sender(int i, char* name, int name_cap, int* destroyed, int* clocked, standin_frame_t* out, int max) {
  pthread_mutex_lock(&mu);
  if (i < 0 || i >= n_senders) {
    pthread_mutex_unlock(&mu);
    return -1;
  }
  sender_t* s = senders[i];
  strncpy(name, s->name, (size_t)name_cap - 1);
  name[name_cap - 1] = 0;
  *destroyed = s->destroyed;
  *clocked = s->clock_video || s->clock_audio;
  int n = s->count < max ? s->count : max;
  if (out && n > 0) memcpy(out, s->frames, (size_t)n * sizeof *out);
  int total = s->count;
  pthread_mutex_unlock(&mu);
  return total;
}

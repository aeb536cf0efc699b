/*
 * Masks a sample text with the public C interface, first whole and then as
 * a stream of small chunks, and prints both results (they are the same).
 *
 *   mask_stream [CHUNK_SIZE]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hushmask.h>

static const char *const secrets[] = {"hunter2-password", "ghp_0123456789abcdef", "s3cr3t"};
static const char text[] =
    "2026-12-08T10:00:01Z login user=alice password=hunter2-password\n"
    "2026-12-08T10:00:02Z git clone https://x:ghp_0123456789abcdef@example.com/repo.git\n"
    "2026-12-08T10:00:03Z env DB_PASS=s3cr3ts3cr3t (two touching matches, two runs)\n";

static int fail(const char *what) {
  fprintf(stderr, "mask_stream: %s: out of memory\n", what);
  return 1;
}

/* Writes a masked buffer to stdout and gives it back to the library. */
static void emit(uint8_t *out, uint64_t out_len) {
  if (out_len != 0) fwrite(out, 1, (size_t)out_len, stdout); /* an empty output is a null pointer */
  hush_free(out, out_len);
}

int main(int argc, char **argv) {
  const uint64_t max_stars = 3;
  const size_t chunk_size = argc > 1 ? (size_t)strtoul(argv[1], NULL, 10) : 7;
  const size_t text_len = sizeof text - 1;
  hush_masker *masker = hush_new();
  uint8_t *out = NULL;
  uint64_t out_len = 0;
  size_t i, from;

  if (masker == NULL) return fail("hush_new");
  for (i = 0; i < sizeof secrets / sizeof secrets[0]; ++i) {
    if (hush_insert(masker, (const uint8_t *)secrets[i], strlen(secrets[i])) != 0) return fail("hush_insert");
  }
  if (hush_build(masker) != 0) return fail("hush_build");

  printf("-- whole text\n");
  if (hush_mask(masker, (const uint8_t *)text, text_len, max_stars, 0, &out, &out_len) != 0) return fail("hush_mask");
  emit(out, out_len);

  printf("-- stream of %zu-byte chunks\n", chunk_size == 0 ? text_len : chunk_size);
  for (from = 0; from < text_len;) {
    size_t len = chunk_size == 0 || text_len - from < chunk_size ? text_len - from : chunk_size;
    if (hush_mask(masker, (const uint8_t *)text + from, len, max_stars, 1, &out, &out_len) != 0) {
      return fail("hush_mask"); /* nothing changed: the same chunk could be passed again */
    }
    emit(out, out_len);
    from += len;
  }
  {
    /* The held-back tail is final output; then drop it. */
    uint64_t held_len = 0;
    const uint8_t *held = hush_get_reminder(masker, &held_len);
    if (held_len != 0) fwrite(held, 1, (size_t)held_len, stdout);
    hush_reset_reminder(masker);
  }

  hush_destroy(masker);
  return 0;
}

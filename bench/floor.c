/* The floor of a velmorn run: everything a run has to do besides
 * converting, and nothing else. It opens the BMP file for reading and the
 * rnz file for reading and writing (created 0666 when missing), reads the
 * 54-byte header and 64 window rows with one positional read each, writes
 * a full window's worth of console text to standard output and a
 * 7,348-byte page image, closes both files and exits 0. Timed beside
 * velmorn, the difference is what the conversion and the program's own
 * start-up cost. Built with cc -O2 -static.
 *
 * Built with -DATOMIC_FLOOR as well, it is the atomic floor: the same
 * work, but the page image written whole or not at all, as velmorn writes
 * it, into a new file beside the rnz file that is then renamed onto it.
 *
 * Usage: floor BMP RNZ
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
    header_bytes = 54,
    window_rows = 64,
    row_capacity = 416,   /* the most velmorn reads of one row: 104 pixels of 32 bits */
    preview_line = 80,    /* 79 preview characters and the line end */
    console_bytes = 5311, /* velmorn's standard output for a full 24-bit 102x64 window */
    page_image_bytes = 7348,
};

static unsigned char header[header_bytes];
static unsigned char row[row_capacity];
static char console[console_bytes];
static unsigned char page_image[page_image_bytes];

static int32_t little_s32(const unsigned char *bytes) {
    return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                     (uint32_t)bytes[3] << 24);
}

static int16_t little_s16(const unsigned char *bytes) { return (int16_t)(bytes[0] | bytes[1] << 8); }

/* Reads the window rows where velmorn finds them: bottom-up, ending at
 * bfSize, the leading bytes of each (a whole row of a narrow picture). */
static void read_rows(int bitmap) {
    const int64_t width = little_s32(header + 18);
    const int64_t bits = little_s16(header + 28);
    const int64_t stride = (width * bits + 31) / 32 * 4;
    const size_t row_bytes = stride < 0 ? 0 : stride > row_capacity ? row_capacity : (size_t)stride;
    int64_t offset = little_s32(header + 2) - stride * window_rows;
    for (int i = 0; i < window_rows; ++i, offset += stride)
        if (offset >= 0) (void)pread(bitmap, row, row_bytes, offset);
}

static void fill_console_text(void) {
    memset(console, '+', sizeof console);
    for (size_t end = preview_line - 1; end < sizeof console; end += preview_line) console[end] = '\n';
    console[sizeof console - 1] = '\n';
}

#ifdef ATOMIC_FLOOR
/* The page image into a new file beside `path`, renamed onto it. */
static int write_page_image(const char *path) {
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, (long)getpid()) >= (int)sizeof temporary) return 1;
    const int rnz = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (rnz < 0) return 1;
    if (write(rnz, page_image, sizeof page_image) != (ssize_t)sizeof page_image) return 1;
    if (close(rnz) != 0) return 1;
    return rename(temporary, path) == 0 ? 0 : 1;
}
#endif

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const int bitmap = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (bitmap < 0) return 1;
#ifndef ATOMIC_FLOOR
    const int rnz = open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (rnz < 0) return 1;
#endif
    if (pread(bitmap, header, sizeof header, 0) != (ssize_t)sizeof header) return 1;
    read_rows(bitmap);

#ifdef ATOMIC_FLOOR
    if (write_page_image(argv[2]) != 0) return 1;
#else
    /* An rnz file opened in place is emptied just before it is written,
     * so the floor pays for that as well. */
    if (ftruncate(rnz, 0) != 0) return 1;
    if (write(rnz, page_image, sizeof page_image) != (ssize_t)sizeof page_image) return 1;
#endif
    fill_console_text();
    if (write(STDOUT_FILENO, console, sizeof console) != (ssize_t)sizeof console) return 1;
    close(bitmap);
#ifndef ATOMIC_FLOOR
    close(rnz);
#endif
    return 0;
}

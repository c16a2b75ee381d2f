// A program that writes one file through WholeFile and stops half-way: it
// says "writing" once the temporary holds the first bytes, then waits for
// standard input to close before it writes the rest. A test ends it with a
// signal in between. With --own-handler it has a SIGTERM handler of its own
// first, which ends it with exit code 42.

#include "core/wholefile.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

extern "C" void ownHandler(int)
{
    _exit(42);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (argc > 2 && std::strcmp(argv[2], "--own-handler") == 0)
        std::signal(SIGTERM, ownHandler);
    QString error;
    const bool saved = WholeFile::save(QString::fromLocal8Bit(argv[1]), &error, [](QIODevice *out) {
        const QByteArray head(1 << 17, 'h');   // past the gathered chunk: on the disk
        if (out->write(head) != head.size())
            return false;
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return out->write("tail\n") == 5;
    });
    if (!saved)
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return saved ? 0 : 1;
}

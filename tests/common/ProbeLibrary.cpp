// A library of the tests' own that does nothing but record that something loaded it: its
// constructor appends a line to the file named by PELLORA_PROBE_MARKER. Tests point outside input
// that must never load a library at a copy of this one (Probe.h).
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[gnu::constructor]] void recordLoad()
{
    const char* marker = std::getenv("PELLORA_PROBE_MARKER");
    if (!marker)
        return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char line[] = "loaded\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line, sizeof line - 1);
    ::close(fd);
}

}

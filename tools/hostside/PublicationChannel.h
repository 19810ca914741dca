// The host's end of what the module tells of its publications: a file of the
// process's own, without a name, whose descriptor (on Windows, handle) the
// module is given by number in its environment variable
// GADR_PUBLICATION_REPORT; the module writes one line to it after each
// GADR_FillDMIInfo (host/Publication.h), and the host reads the lines back.
#pragma once

#include <cstdint>
#include <string>

namespace gadr::hostside {

class PublicationChannel {
public:
    PublicationChannel() = default;
    ~PublicationChannel();
    PublicationChannel(const PublicationChannel&) = delete;
    PublicationChannel& operator=(const PublicationChannel&) = delete;

    // Makes the file and names it to the module. False, with the system's
    // words, when it can't.
    bool open(std::string& error);

    // What the module wrote since the last take.
    std::string take();

private:
    // The descriptor or handle, as the module is given it.
    uint64_t handle_ = 0;
    bool open_ = false;
    uint64_t read_ = 0;
};

}  // namespace gadr::hostside

#include "ip1/connections/scan/LengthPrefixedMessages.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {

void check(Input& input) {
    const Stream stream(input);
    const Units messages = Stream::parse<MessageSplitter>(stream.chunks);
    assert(messages == Stream::parse<MessageSplitter>({stream.whole}));

    // Framed again they are the stream, up to a message that is not all there.
    ByteReader reader(stream.whole);
    for (const std::string& message : messages) {
        const Data framed = makeLengthPrefix(Data(message));
        assert(asText(reader.bytes(framed.getLength())) == framed.text());
    }
    assert(!reader.skip(reader.u32()).ok());
}

} // namespace pyx::fuzz

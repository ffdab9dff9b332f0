#include "ip1/connections/scan/LengthPrefixedMessages.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {

void check(Input& input) {
    const Stream stream(input);
    const Units messages = Stream::parse<MessageSplitter>(stream.chunks);
    assert(messages == Stream::parse<MessageSplitter>({stream.whole}));

    // Framed again they are the stream, up to a message that is not all there. One that is too long comes as
    // an empty failure, and is the last here, where no input is long enough to hold it.
    ByteReader reader(stream.whole);
    MessageSplitter splitter;
    splitter.feed(stream.whole);
    for (const std::string& message : messages) {
        const Data parsed = splitter.next().value();
        if (ByteReader(reader.rest()).u32() > MessageSplitter::longestMessage) {
            assert(message.empty() && parsed.getStatus() == status::tooLong && &message == &messages.back());
            assert(!reader.skip(lengthPrefixSize + MessageSplitter::longestMessage).ok());
            return;
        }
        assert(parsed.getStatus() == status::success);
        const Data framed = makeLengthPrefix(Data(message));
        assert(asText(reader.bytes(framed.getLength())) == framed.text());
    }
    assert(!reader.skip(reader.u32()).ok());
}

} // namespace pyx::fuzz

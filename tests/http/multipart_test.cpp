/*
 * Feeds multipart bodies to the reader from an in-memory stream that hands out a chosen number of
 * bytes at a time, so that delimiters, headers and content are split at different places. The
 * helper readAll opens the reader, walks the parts, drains each one in small reads and returns
 * what it collected together with the first error. Other tests drive the reader or the header
 * value parser directly.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace y4::http {
namespace {

// A body that arrives in pieces of a fixed size.
class ChunkedBody final : public RequestStream {
  public:
    ChunkedBody(std::string body, std::size_t chunk) : body_(std::move(body)), chunk_(chunk) {}
    // Returns the least of the room offered, the chunk size and what is left. With enough room, a
    // 7-byte body in chunks of 3 comes as 3, 3, 1 and then 0, which marks the end.
    Result<std::size_t> readBody(std::span<char> into) override {
        std::size_t count = std::min({into.size(), chunk_, body_.size() - at_});
        std::copy_n(body_.data() + at_, count, into.data());
        at_ += count;
        return count;
    }
    bool clientGone() override { return false; }
    void pushOut(Response&) override {}
    std::size_t consumed() const { return at_; }

  private:
    std::string body_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

struct Part {
    std::string name;
    std::string content;
    bool operator==(const Part&) const = default;
};

// Parts read before an error are kept beside it, so a test can tell how far the reader got.
struct Outcome {
    std::vector<Part> parts;
    std::string error;  // empty when the body read to its end
};

Outcome readAll(const std::string& contentType, const std::string& body, std::size_t chunk,
                std::size_t limit = static_cast<std::size_t>(-1)) {
    Headers headers;
    headers.add("Content-Type", contentType);
    // The request is given the address of this stream, so the stream is declared first and
    // outlives it.
    ChunkedBody stream(body, chunk);
    Request request("POST", "/", headers, &stream);
    request.setBodyLimit(limit);
    Outcome outcome;
    auto reader = MultipartReader::open(request);
    if (!reader) {
        outcome.error = reader.error().message;
        return outcome;
    }
    for (;;) {
        // There are three results to tell apart: an error, an empty optional after the closing
        // delimiter, or a part whose content can be read.
        auto part = reader->nextPart();
        if (!part) {
            outcome.error = part.error().message;
            return outcome;
        }
        if (!*part) {
            return outcome;
        }
        Part got{(*part)->formName, ""};
        char piece[5];  // small reads cross every kind of buffer edge
        for (;;) {
            auto n = reader->read(piece);
            if (!n) {
                outcome.error = n.error().message;
                // A part that breaks off is still recorded with the content read so far, so it
                // counts in partsBeforeError below.
                outcome.parts.push_back(got);
                return outcome;
            }
            if (*n == 0) {
                break;
            }
            got.content.append(piece, *n);
        }
        outcome.parts.push_back(got);
    }
}

const std::string formData = "multipart/form-data; boundary=XyZ";

// The line break after the content belongs to the next delimiter and is not part of the content.
// The closing --XyZ-- is left to the caller; without it the body counts as cut off.
std::string part(const std::string& name, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name +
           "\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n";
}

// The tricky lines each miss being a delimiter in their own way: --XyZa goes on with a letter,
// --Xy is too short, and --XyZ-x has one closing dash where two are needed. The length is passed
// because a zero byte would otherwise end the string early.
TEST(MultipartReader, ReadsPartsWhateverTheChunkSize) {
    // Content that looks like delimiters but is none, binary bytes and an empty part.
    const std::string tricky = std::string("a\r\n--XyZa\r\n--Xy\r\n-\r\n--XyZ-x\0\xFF\r", 31);
    const std::string body = "preamble line\r\n" + part("shot1", tricky) + part("empty", "") +
                             part("shot2", std::string(100000, 'q')) + "--XyZ--\r\nepilogue";
    // The sizes run from single bytes, which split each delimiter at all its places, to more than
    // the whole body at once.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 4096u, 1u << 20}) {
        SCOPED_TRACE(chunk);
        Outcome outcome = readAll(formData, body, chunk);
        EXPECT_EQ(outcome.error, "");
        std::vector<Part> expected = {
            {"shot1", tricky}, {"empty", ""}, {"shot2", std::string(100000, 'q')}};
        EXPECT_EQ(outcome.parts, expected);
    }
}

// The 200000 bytes of part a are not read here, so asking for the next part has to skip them. Past
// the end, nextPart keeps giving an empty optional, not an error.
TEST(MultipartReader, PassesOverUnreadContent) {
    Headers headers;
    headers.add("Content-Type", formData);
    ChunkedBody stream(part("a", std::string(200000, 'x')) + part("b", "y") + "--XyZ--", 1000);
    Request request("POST", "/", headers, &stream);
    auto reader = MultipartReader::open(request);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader->nextPart())->formName, "a");
    EXPECT_EQ((*reader->nextPart())->formName, "b");
    EXPECT_EQ(*reader->nextPart(), std::nullopt);
    EXPECT_EQ(*reader->nextPart(), std::nullopt);
}

// The line feed before a delimiter is left out of the content just as a full line break is: the
// first part is "one", without its "\n". The names also come without quotes here.
TEST(MultipartReader, AcceptsBareLineFeedsAndTransportPadding) {
    std::string body =
        "--XyZ\nContent-Disposition: form-data; name=a\n\none\n--XyZ \t\nContent-Disposition: "
        "form-data; name=b\n\ntwo\n--XyZ--";
    Outcome outcome = readAll(formData, body, 3);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.parts, (std::vector<Part>{{"a", "one"}, {"b", "two"}}));
}

TEST(MultipartReader, RefusesBodiesThatAreNotMultipart) {
    const std::string body = part("a", "x") + "--XyZ--\r\n";
    // A boundary that is missing, empty, given twice or left with an open quote is refused just
    // like a wrong type.
    for (const char* type :
         {"", "text/plain; boundary=XyZ", "multipart/form-data",
          "multipart/form-data; boundary=", "multipart/related; boundary=XyZ",
          "multipart/form-data; boundary=XyZ; boundary=Q", "multipart/form-data; boundary=\"XyZ"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(readAll(type, body, 100).error, MultipartReader::notMultipart);
    }
    // Type and parameter names match in any case, and multipart/mixed is accepted as well as
    // form-data.
    Outcome mixed = readAll("Multipart/Mixed; Boundary=\"XyZ\"", body, 100);
    EXPECT_EQ(mixed.error, "");
    EXPECT_EQ(mixed.parts.size(), 1u);
}

TEST(MultipartReader, ReportsBrokenFraming) {
    // "Ends inside a part" cuts off "z\r\n", so the reader has handed out a part before it finds
    // no delimiter: one part and an error. Broken headers fail in nextPart already, before there
    // is a part to record.
    struct Case {
        const char* what;
        std::string body;
        std::size_t partsBeforeError;
    } cases[] = {
        {"empty body", "", 0},
        {"no delimiter at all", "just text\r\n", 0},
        {"ends inside a part", part("a", "xyz").substr(0, part("a", "xyz").size() - 3), 1},
        {"ends after a part", part("a", "x"), 1},
        {"garbage after a delimiter", part("a", "x") + "--XyZ junk\r\n--XyZ--", 1},
        {"header line without colon", "--XyZ\r\nno colon here\r\n\r\nx\r\n--XyZ--", 0},
        {"header never ends", "--XyZ\r\nA: b\r\n", 0},
        {"header too long", "--XyZ\r\nA: " + std::string(20000, 'b') + "\r\n\r\nx\r\n--XyZ--", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = readAll(formData, c.body, 16);
        EXPECT_NE(outcome.error, "");
        EXPECT_EQ(outcome.parts.size(), c.partsBeforeError);
    }
}

// A limit equal to the body's length passes, and one byte less fails. The message is searched, not
// compared, so the reader may add words around it.
TEST(MultipartReader, FailsOnceTheBodyPassesItsLimit) {
    const std::string body = part("a", std::string(5000, 'x')) + part("b", "y") + "--XyZ--";
    EXPECT_EQ(readAll(formData, body, 512, body.size()).error, "");
    Outcome over = readAll(formData, body, 512, body.size() - 1);
    EXPECT_NE(over.error.find(bodyTooLarge), std::string::npos) << over.error;
}

// Parts without a usable name are still delivered, with an empty formName: here an attachment, a
// name given twice and a missing disposition. In the quoted name, \" stands for a quote and the
// semicolon does not end the value.
TEST(MultipartReader, NamesOnlyFormDataParts) {
    std::string body =
        "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n"
        "--XyZ\r\nContent-Disposition: FORM-DATA; NAME=\"q\\\"uo;te\"\r\n\r\n2\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"x\"; name=\"y\"\r\n\r\n3\r\n"
        "--XyZ\r\nContent-Type: image/jpeg\r\n\r\n4\r\n--XyZ--";
    Outcome outcome = readAll(formData, body, 9);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.parts,
              (std::vector<Part>{{"", "1"}, {"q\"uo;te", "2"}, {"", "3"}, {"", "4"}}));
}

// Type and parameter names come back in lower case and the space inside the quotes survives. A
// semicolon at the very end is allowed, but a parameter lacking its name, equals sign or value
// makes the whole header invalid.
TEST(HeaderValue, ParsesTypesAndParameters) {
    auto parsed = parseHeaderValue(" Multipart/Form-Data ; Boundary = \"a b\" ; x=1 ;");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, "multipart/form-data");
    EXPECT_EQ(parsed->params,
              (std::map<std::string, std::string>{{"boundary", "a b"}, {"x", "1"}}));
    for (const char* bad : {"", "a/", "/b", "a/b; =c", "a/b; c", "a/b; c=", "a/b c"}) {
        EXPECT_FALSE(parseHeaderValue(bad)) << bad;
    }
}

}  // namespace
}  // namespace y4::http

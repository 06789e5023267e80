// NSURL, requests and responses as the HTTP layer uses them.
#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/network/NSURL.h"
#include "platform/network/NSURLRequest.h"

namespace {

std::string text(const std::shared_ptr<NSString>& s) { return s ? s->utf8() : "<nil>"; }

TEST(NSURLTest, UnparsableTextGivesNil) {
    EXPECT_FALSE(NSURL::URLWithString("http://example.com/a b"));
    EXPECT_FALSE(NSURL::URLWithString("http://example.com/%zz"));
    EXPECT_FALSE(NSURL::URLWithString("http://例子.com/"));
    EXPECT_FALSE(NSURL::URLWithString(std::shared_ptr<NSString>()));
    EXPECT_TRUE(NSURL::URLWithString("http://example.com/a%20b"));
}

TEST(NSURLTest, ComponentsOfAnAbsoluteURL) {
    auto url = NSURL::URLWithString("https://me:secret@Example.com:8443/dir/file%20name.tar.gz?x=1&y=%41#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(text(url->scheme()), "https");
    EXPECT_EQ(text(url->user()), "me");
    EXPECT_EQ(text(url->password()), "secret");
    EXPECT_EQ(text(url->host()), "Example.com");
    EXPECT_EQ(url->port()->integerValue(), 8443);
    EXPECT_EQ(text(url->path()), "/dir/file name.tar.gz");
    EXPECT_EQ(text(url->query()), "x=1&y=%41");
    EXPECT_EQ(text(url->fragment()), "top");
    EXPECT_EQ(text(url->lastPathComponent()), "file name.tar.gz");
    EXPECT_EQ(text(url->pathExtension()), "gz");
    auto components = url->pathComponents();
    ASSERT_EQ(components->count(), 3u);
    EXPECT_EQ(text(std::dynamic_pointer_cast<NSString>(components->objectAtIndex(0))), "/");
    EXPECT_EQ(text(url->absoluteString()), "https://me:secret@Example.com:8443/dir/file%20name.tar.gz?x=1&y=%41#top");

    auto bare = NSURL::URLWithString("http://h");
    EXPECT_EQ(text(bare->path()), "");
    EXPECT_FALSE(bare->port());
    EXPECT_FALSE(bare->query());
    EXPECT_EQ(text(NSURL::URLWithString("http://h/a/b/")->path()), "/a/b");
    EXPECT_TRUE(NSURL::URLWithString("http://h/a/b/")->hasDirectoryPath());
}

TEST(NSURLTest, RelativeToABaseURL) {
    auto base = NSURL::URLWithString("http://api.example.com/v1/");
    auto url = NSURL::URLWithString("client.php?m=get_time", base);
    ASSERT_TRUE(url);
    EXPECT_EQ(text(url->absoluteString()), "http://api.example.com/v1/client.php?m=get_time");
    EXPECT_EQ(text(url->relativeString()), "client.php?m=get_time");
    EXPECT_EQ(url->baseURL(), base);
    EXPECT_EQ(text(url->host()), "api.example.com");
    EXPECT_EQ(text(url->absoluteURL()->absoluteString()), "http://api.example.com/v1/client.php?m=get_time");
    EXPECT_FALSE(url->absoluteURL()->baseURL());
    EXPECT_EQ(text(NSURL::URLWithString("/root", base)->absoluteString()), "http://api.example.com/root");
    EXPECT_EQ(text(NSURL::URLWithString("https://other/x", base)->absoluteString()), "https://other/x");
    // Equality looks at the text and the base, as the platform does.
    EXPECT_TRUE(url->isEqual(NSURL::URLWithString("client.php?m=get_time", base)));
    EXPECT_FALSE(url->isEqual(NSURL::URLWithString("http://api.example.com/v1/client.php?m=get_time")));
}

TEST(NSURLTest, AppendingAndDeletingPathComponents) {
    auto api = NSURL::URLWithString("http://h/api");
    EXPECT_EQ(text(api->URLByAppendingPathComponent("")->absoluteString()), "http://h/api/");
    EXPECT_EQ(text(api->URLByAppendingPathComponent("a b")->absoluteString()), "http://h/api/a%20b");
    EXPECT_EQ(text(NSURL::URLWithString("http://h/api/")->URLByAppendingPathComponent("x")->absoluteString()), "http://h/api/x");
    EXPECT_EQ(text(NSURL::URLWithString("http://h/a?q=1")->URLByAppendingPathComponent("b")->absoluteString()), "http://h/a/b?q=1");
    EXPECT_EQ(text(NSURL::URLWithString("http://h")->URLByAppendingPathComponent("b")->absoluteString()), "http://h/b");
    EXPECT_EQ(text(NSURL::URLWithString("http://h/a/b")->URLByDeletingLastPathComponent()->absoluteString()), "http://h/a/");
}

TEST(NSURLTest, FileURLs) {
    auto file = NSURL::fileURLWithPath(NSString::stringWithUTF8String("/tmp/some file.txt"), false);
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(text(file->absoluteString()), "file:///tmp/some%20file.txt");
    EXPECT_EQ(text(file->path()), "/tmp/some file.txt");
    auto dir = NSURL::fileURLWithPath(NSString::stringWithUTF8String("/tmp"));
    EXPECT_EQ(text(dir->absoluteString()), "file:///tmp/");
    EXPECT_FALSE(NSURL::URLWithString("http://h/")->isFileURL());
}

TEST(NSURLRequestTest, HeadersAreCaseInsensitiveAndCopiesIndependent) {
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://h/"));
    EXPECT_EQ(request->method(), "GET");
    EXPECT_EQ(request->timeoutInterval(), 60.0);
    EXPECT_TRUE(request->HTTPShouldHandleCookies());
    request->setValue("text/plain", "Content-Type");
    EXPECT_EQ(text(request->valueForHTTPHeaderField("content-type")), "text/plain");
    request->setValue("application/json", "CONTENT-TYPE");
    EXPECT_EQ(request->allHTTPHeaderFields()->count(), 1u);
    EXPECT_EQ(text(request->valueForHTTPHeaderField("Content-Type")), "application/json");
    request->addValue(NSString::stringWithUTF8String("b"), NSString::stringWithUTF8String("X-List"));
    request->addValue(NSString::stringWithUTF8String("c"), NSString::stringWithUTF8String("x-list"));
    EXPECT_EQ(text(request->valueForHTTPHeaderField("X-LIST")), "b,c");

    auto frozen = request->copy();
    request->setHTTPMethod("POST");
    request->setValue(nullptr, NSString::stringWithUTF8String("content-type"));
    EXPECT_EQ(frozen->method(), "GET");
    EXPECT_EQ(text(frozen->valueForHTTPHeaderField("Content-Type")), "application/json");
    EXPECT_FALSE(request->valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(std::dynamic_pointer_cast<NSMutableURLRequest>(std::static_pointer_cast<NSObject>(frozen)));
    EXPECT_TRUE(frozen->mutableCopy());
    EXPECT_EQ(frozen->copy().get(), frozen.get()) << "a plain request never changes: it is its own copy";
    request->setHTTPMethod("");
    EXPECT_EQ(request->method(), "GET");
}

TEST(NSURLRequestTest, TheBodyIsACopyOfMutableDataAndImmutableDataItself) {
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://h/"));
    auto growing = NSMutableData::dataWithBytes("ab", 2);
    request->setHTTPBody(growing);
    growing->appendBytes("c", 1);
    EXPECT_EQ(request->HTTPBody()->length(), 2u) << "later writes to the caller's data do not reach the request";
    auto fixed = NSData::dataWithBytes("xyz", 3);
    request->setHTTPBody(fixed);
    EXPECT_EQ(request->HTTPBody().get(), fixed.get());
    request->setHTTPBody(nullptr);
    EXPECT_FALSE(request->HTTPBody());
}

TEST(NSHTTPURLResponseTest, FieldsTypeEncodingAndLength) {
    auto response = NSHTTPURLResponse::withHeaderLines(NSURL::URLWithString("http://h/a/report.json"), 200, "HTTP/1.1",
                                                       {{"Content-Type", "text/html;charset=UTF-8"},
                                                        {"Content-Length", "12"},
                                                        {"Set-Cookie", "a=1"},
                                                        {"set-cookie", "b=2"},
                                                        {"X-After", "z"},
                                                        {"SET-cookie", "c=3"}});
    EXPECT_EQ(text(response->MIMEType()), "text/html");
    EXPECT_EQ(text(response->textEncodingName()), "utf-8");
    EXPECT_EQ(response->expectedContentLength(), 12);
    EXPECT_EQ(text(response->valueForHTTPHeaderField("SET-COOKIE")), "a=1, b=2, c=3");
    EXPECT_EQ(text(response->valueForHTTPHeaderField("x-after")), "z");
    EXPECT_EQ(response->allHeaderFields()->count(), 4u);
    EXPECT_TRUE(response->allHeaderFields()->objectForKey("Set-Cookie"_ns));
    EXPECT_EQ(text(response->suggestedFilename()), "report.json");
    EXPECT_EQ(text(NSHTTPURLResponse::localizedStringForStatusCode(404)), "not found");
    EXPECT_EQ(text(NSHTTPURLResponse::localizedStringForStatusCode(599)), "server error");

    auto bare = NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://h/"), 204, nullptr, nullptr);
    EXPECT_FALSE(bare->MIMEType());
    EXPECT_EQ(bare->expectedContentLength(), NSURLResponseUnknownLength);
}

TEST(NSHTTPURLResponseTest, TypeAndLengthAreReadFromTheJoinedFields) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> lines;
        const char* mimeType;
        int64_t length;
    };
    const Case cases[] = {
        // Repeated fields before them: type and length still read from their own fields.
        {{{"X-A", "1"}, {"x-a", "2"}, {"content-length", "5"}, {"X-A", "3"}, {"CONTENT-TYPE", "text/plain"}}, "text/plain", 5},
        {{{"Vary", "a"}, {"vary", "b"}, {"Content-Type", "image/png"}, {"Content-Length", "7"}}, "image/png", 7},
        // A repeated length is joined like any field, and the joined value is no length.
        {{{"Content-Length", "5"}, {"Content-Type", "text/html"}, {"content-length", "5"}}, "text/html", NSURLResponseUnknownLength},
        {{{"X-B", "1"}}, nullptr, NSURLResponseUnknownLength},
    };
    for (const auto& c : cases) {
        auto lines = c.lines;
        auto response = NSHTTPURLResponse::withHeaderLines(NSURL::URLWithString("http://h/"), 200, "HTTP/1.1", std::move(lines));
        SCOPED_TRACE(c.lines.front().first + ": " + c.lines.front().second);
        EXPECT_EQ(text(response->MIMEType()), c.mimeType ? c.mimeType : "<nil>");
        EXPECT_EQ(response->expectedContentLength(), c.length);
    }
}

TEST(NSHTTPURLResponseTest, EachReplyReadsItsOwnContentType) {
    // Replies one after another on one thread, types repeated and changed in turn.
    struct Case {
        std::optional<std::string> contentType;
        const char* mimeType;
        const char* encoding;
    };
    const Case cases[] = {
        {"text/html;charset=UTF-8", "text/html", "utf-8"},
        {"application/json", "application/json", nullptr},
        {"application/json", "application/json", nullptr},
        {" Text/Plain \t; q=1; Charset=\"ISO-8859-1\" ", "text/plain", "iso-8859-1"},
        {"text/html;charset=UTF-8", "text/html", "utf-8"},
        {"", nullptr, nullptr},
        {std::nullopt, nullptr, nullptr},
        {"application/json", "application/json", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> lines = {{"Content-Length", "1"}};
        if (c.contentType) lines.emplace_back("Content-Type", *c.contentType);
        auto response = NSHTTPURLResponse::withHeaderLines(NSURL::URLWithString("http://h/"), 200, "HTTP/1.1", std::move(lines));
        SCOPED_TRACE(c.contentType.value_or("(none)"));
        EXPECT_EQ(text(response->MIMEType()), c.mimeType ? c.mimeType : "<nil>");
        EXPECT_EQ(text(response->textEncodingName()), c.encoding ? c.encoding : "<nil>");
    }
}

}  // namespace

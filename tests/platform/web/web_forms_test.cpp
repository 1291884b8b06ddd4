// Forms and pictures of pages in the WebBrowser control: POST bodies sent as
// a browser sends them, radio buttons, reset, pictures that fail (their alt
// text) and pictures of a slow server, which arrive after the page shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ConnectionPoints.h"
#include "platform/com/SafeArray.h"
#include "platform/gdi/Gdi.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/web/WebBrowser.h"
#include "tests/support/Invoke.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
using namespace std::chrono_literals;

// An HTTP server on loopback that keeps every request whole (head and body)
// and answers each with the same page, or with a PNG after a delay.
class RecordingServer {
 public:
  RecordingServer(std::string answer, std::string type, std::chrono::milliseconds delay = 0ms)
      : answer_(std::move(answer)), type_(std::move(type)), delay_(delay) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in the zeroed address, so the kernel picks a free one; getsockname then
    // tells which, for Url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If either call fails, no thread starts and port_ stays 0; the joinable() test in the
    // destructor covers that case.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingServer() {
    // The thread is joined before listen_ is closed, since Run() polls that descriptor until it
    // sees stop_.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Hands out a copy under the lock, as Run() may be appending from the server thread.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  // Serves one connection at a time: a second request waits in the listen queue until the first
  // has been read, delayed and answered. The 20 ms poll timeout lets an idle loop notice stop_.
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request = ReadRequest(fd);
      {
        // The request is stored before the answer goes out, so a client that has its answer finds
        // its request in Requests().
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
      }
      // Sleeping in short slices lets stop_ cut the delay short; one sleep of 1500 ms would hold
      // up the destructor that long.
      for (auto until = std::chrono::steady_clock::now() + delay_; !stop_ && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type_ +
                         "\r\nContent-Length: " + std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n";
      std::string all = head + answer_;
      ::send(fd, all.data(), all.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }
  // Collects bytes until head and body are complete. If the peer closes, stays silent for 2 s or
  // reaches 1 MiB first, what has come so far is returned.
  static std::string ReadRequest(int fd) {
    std::string in;
    char buf[4096];
    size_t want = std::string::npos;
    while (in.size() < (1u << 20)) {
      size_t end = in.find("\r\n\r\n");
      // The full size is worked out once, when the blank line is in: with Content-Length: 19 it is
      // end + 4 + 19 bytes. Without that header the length is 0 and the request ends at the blank
      // line.
      if (end != std::string::npos && want == std::string::npos) {
        size_t length = 0;
        size_t at = in.find("Content-Length: ");
        // Requiring at < end keeps the same words inside a body from being taken for the header.
        // 16 is the length of the name with its colon and space, and stoul stops at the carriage
        // return.
        if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
        want = end + 4 + length;
      }
      if (want != std::string::npos && in.size() >= want) break;
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }

  std::string answer_, type_;
  std::chrono::milliseconds delay_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards requests_ alone: stop_ is atomic, and the other members are set before the thread
  // starts.
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string Body(const std::string& request) {
  size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : request.substr(at + 4);
}

// Keeps what BeforeNavigate2 brings: the address, the post data and the headers.
class NavigationRecorder final : public IDispatch {
 public:
  // Answers to the event interface's id as well as IDispatch, because a dispinterface is called
  // through IDispatch::Invoke. No reference is counted here, in keeping with the constant AddRef
  // and Release below.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != web::DIID_DWebBrowserEvents2) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // DISPPARAMS holds arguments last first, so of the seven of BeforeNavigate2 the address is at 5,
  // the post data at 2 and the headers at 1. Cancel, at 0, is left untouched, so the navigation
  // goes ahead.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != web::DISPID_BEFORENAVIGATE2 || p->cArgs != 7) return S_OK;
    urls.push_back(text::BstrToAnsi(com::Deref(p->rgvarg[5]).bstrVal));
    const VARIANT& post = com::Deref(p->rgvarg[2]);
    std::string bytes;
    // The body comes as an array of bytes and is copied by its element count, so zero bytes
    // survive. A navigation without post data records an empty string.
    if (post.vt == (VT_ARRAY | VT_UI1) && post.parray) {
      void* data = nullptr;
      SafeArrayAccessData(post.parray, &data);
      bytes.assign(static_cast<const char*>(data), post.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(post.parray);
    }
    posts.push_back(bytes);
    const VARIANT& headers = com::Deref(p->rgvarg[1]);
    this->headers.push_back(headers.vt == VT_BSTR ? text::BstrToAnsi(headers.bstrVal) : std::string());
    return S_OK;
  }
  // Filled together, one entry each per navigation, so the same index in all three belongs to the
  // same event.
  std::vector<std::string> urls, posts, headers;
};

class WebFormsTest : public ::testing::Test {
 protected:
  // The control class is registered before the host asks for it by its CLSID, and the sink is
  // connected last, once the browser object can be had from the host.
  WebFormsTest() {
    vcl::Screen()->SetSize(1024, 768);
    web::RegisterWebBrowser();
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetBounds(0, 0, 400, 300);
    host_ = vcl::NewComponent<vcl::TOleControl>(form_.get(), web::CLSID_WebBrowser);
    host_->SetParent(form_.get());
    host_->SetAlign(vcl::alClient);
    form_->Show();
    browser_ = host_->OleObject();
    com::ComPtr<IConnectionPointContainer> container;
    browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.ReleaseAndGetAddressOf()));
    container->FindConnectionPoint(web::DIID_DWebBrowserEvents2, point_.ReleaseAndGetAddressOf());
    point_->Advise(&sink_, &cookie_);
  }
  // The sink is disconnected while the browser still exists. After form_.reset() the raw pointers
  // host_ and browser_ must not be used; the last pump handles messages left in the queue.
  ~WebFormsTest() override {
    point_->Unadvise(cookie_);
    form_.reset();
    driver_.ProcessMessages();
  }
  web::THtmlView* View() { return dynamic_cast<web::THtmlView*>(host_->Control()); }
  // Replaces the page through the document's automation methods, as a script would. A failed
  // ASSERT here returns from Write() only; the calling test runs on.
  void Write(const std::string& page) {
    auto doc = testsupport::Get(browser_, "Document");
    ASSERT_EQ(doc.Result->vt, VT_DISPATCH);
    testsupport::CallStatement(doc.Result->pdispVal, "clear");
    testsupport::CallStatement(doc.Result->pdispVal, "write", {text::Utf8ToAnsi(page)});
    testsupport::CallStatement(doc.Result->pdispVal, "close");
    View()->Repaint();
  }
  // Lists the page's controls of one type in the order the view holds them; the tests index the
  // result by the order in the markup. The pointers are not owned.
  template <class T>
  std::vector<T*> Fields() {
    std::vector<T*> out;
    for (int i = 0; i < View()->ControlCount(); ++i)
      if (auto* c = dynamic_cast<T*>(View()->Controls(i))) out.push_back(c);
    return out;
  }
  std::string PageTexts() {
    gdi::TTextLog log;
    // The log is a local that the drawing code reaches through a global pointer, so the pointer
    // must be cleared before this method returns.
    gdi::SetGlobalTextLog(&log);
    View()->Repaint();
    gdi::SetGlobalTextLog(nullptr);
    std::string all;
    // The bar keeps neighbouring records apart: a search matches only within one record, and a
    // phrase drawn in two pieces is not found whole.
    for (const auto& r : log) all += text::AnsiToUtf8(r.Text) + "|";
    return all;
  }

  // Problems the driver reports become test failures. As the first member it outlives the others
  // here.
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<vcl::TForm> form_;
  vcl::TOleControl* host_ = nullptr;
  IDispatch* browser_ = nullptr;
  com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  NavigationRecorder sink_;
};

TEST(HttpClientPost, SendsTheBodyWithItsType) {
  RecordingServer server("done", "text/plain");
  net::TIdHTTP http;
  http.Request.ContentType = "application/x-www-form-urlencoded";
  vcl::TMemoryStream answer;
  // The length is given because the literal holds a zero byte: 12 characters, the zero and z make
  // 14. Without it the string would end after %9F, and a body cut at the zero would go unnoticed.
  std::string body("a=1&b=%D0%9F\0z", 14);
  http.Post(server.Url("/save?x=1"), body, answer);
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.Memory()), answer.Bytes().size()), "done");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with position 0 matches at the start only, so this checks the request line, its query
  // included.
  EXPECT_EQ(requests[0].rfind("POST /save?x=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(Body(requests[0]), body);
}

// A form of method post sends its fields as the body, not in the address;
// the sinks see the bytes and the header; the answer is the page shown.
TEST_F(WebFormsTest, APostFormSendsItsFieldsAsTheBody) {
  RecordingServer server("<p>saved</p>", "text/html");
  Write("<form method='POST' action='" + server.Url("/save") +
        "'><input name='who' value='x y'> <input type='radio' name='r' value='1' checked>"
        "<input type='radio' name='r' value='2'> <input type='submit' name='go' value='Go'></form>");
  auto radios = Fields<vcl::TRadioButton>();
  ASSERT_EQ(radios.size(), 2u);
  // Moves the choice from the checked button to the second, so the body must carry r=2 and no r=1.
  driver_.Click(*radios[1]);
  auto buttons = Fields<vcl::TButton>();
  ASSERT_EQ(buttons.size(), 1u);
  driver_.Click(*buttons[0]);
  // Read with no message pump after the click, so the post must have reached the server by the
  // time Click() returns.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /save HTTP/1.1\r\n", 0), 0u) << requests[0];
  // The space is sent as %20, not as a plus sign, and the pressed button adds its own pair, go=Go.
  EXPECT_EQ(Body(requests[0]), "who=x%20y&r=2&go=Go");
  ASSERT_EQ(sink_.urls.size(), 1u);
  EXPECT_EQ(sink_.urls[0], server.Url("/save"));
  EXPECT_EQ(sink_.posts[0], "who=x%20y&r=2&go=Go");
  EXPECT_EQ(sink_.headers[0], "Content-Type: application/x-www-form-urlencoded\r\n");
  EXPECT_NE(PageTexts().find("saved"), std::string::npos);
}

// One choice per form and name, wherever the buttons stand; reset brings the
// page's own values back.
TEST_F(WebFormsTest, RadioButtonsChooseByFormAndNameAndResetRestores) {
  Write("<form><input type='radio' name='a' value='1' checked><input type='radio' name='a' value='2'>"
        "<input type='radio' name='b' value='3' checked><input name='t' value='start'>"
        "<input type='checkbox' name='c'><input type='reset' value='Back'></form>"
        "<form><input type='radio' name='a' value='4' checked></form>");
  // Three groups: 0 and 1 share form and name, 2 has another name, and 3 has the same name in the
  // second form.
  auto radios = Fields<vcl::TRadioButton>();
  ASSERT_EQ(radios.size(), 4u);
  driver_.Click(*radios[1]);
  EXPECT_FALSE(radios[0]->Checked());
  EXPECT_TRUE(radios[1]->Checked());
  EXPECT_TRUE(radios[2]->Checked()) << "another name";
  EXPECT_TRUE(radios[3]->Checked()) << "another form";
  auto edits = Fields<vcl::TEdit>();
  ASSERT_EQ(edits.size(), 1u);
  edits[0]->SetText("changed");
  auto checks = Fields<vcl::TCheckBox>();
  ASSERT_EQ(checks.size(), 1u);
  driver_.Click(*checks[0]);
  EXPECT_TRUE(checks[0]->Checked());
  // The only button on the page is the reset. Each field was changed from its markup value above,
  // so a reset that skips one of them shows.
  driver_.Click(*Fields<vcl::TButton>().at(0));
  EXPECT_EQ(edits[0]->Text(), "start");
  EXPECT_FALSE(checks[0]->Checked());
  EXPECT_TRUE(radios[0]->Checked());
  EXPECT_FALSE(radios[1]->Checked());
  EXPECT_TRUE(sink_.urls.size() <= 1u) << "a reset navigates nowhere";
}

TEST_F(WebFormsTest, APictureThatDoesNotLoadShowsItsAltText) {
  // The server answers 200 with the type of a PNG, so the failure lies in decoding the bytes, not
  // in fetching them.
  RecordingServer server("not a picture", "image/png");
  Write("<p>before <img src='" + server.Url("/a.png") + "' alt='Нет картинки'> after</p>"
        "<img src='" + server.Url("/b.png") + "'>");
  std::string texts = PageTexts();
  EXPECT_NE(texts.find("Нет картинки"), std::string::npos) << texts;
  EXPECT_NE(texts.find("after"), std::string::npos);
}

// A picture of a slow server does not hold the page: it shows without it,
// and the picture is drawn once it has come.
TEST_F(WebFormsTest, APictureOfASlowServerArrivesAfterThePageShows) {
  vcl::TBitmap red(20, 10);
  // Colours are 0xBBGGRR, so 0x0000FF is pure red.
  red.Canvas().Brush().SetColor(0x0000FF);
  red.Canvas().FillRect({0, 0, 20, 10});
  vcl::TMemoryStream png;
  vcl::SavePng(red, png);
  RecordingServer server(std::string(reinterpret_cast<const char*>(png.Memory()), png.Bytes().size()), "image/png",
                         1500ms);
  Write("<p>text</p><img src='" + server.Url("/red.png") + "' width='20' height='10'>");
  auto redPixels = [&] {
    View()->Repaint();
    int n = 0;
    for (int y = 0; y < View()->ClientHeight(); ++y)
      for (int x = 0; x < View()->ClientWidth(); ++x) n += driver_.Pixel(*View(), x, y) == 0x0000FF;
    return n;
  };
  // Holds only if the page is written and counted within the server's 1500 ms delay.
  EXPECT_EQ(redPixels(), 0) << "the page shows before the picture comes";
  EXPECT_NE(PageTexts().find("text"), std::string::npos);
  int seen = 0;
  // Pumps messages so that the arrived picture can reach the view, and stops at the first count
  // above zero; 20 s is merely the limit for a slow machine.
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until && !seen;) {
    driver_.ProcessMessages();
    std::this_thread::sleep_for(20ms);
    seen = redPixels();
  }
  // 20 by 10 pixels, all of them red: a picture scaled, clipped or drawn in part would give
  // another count.
  EXPECT_EQ(seen, 200) << "the picture, once it came";
}

// A page let go of while its picture is under way drops the picture.
TEST_F(WebFormsTest, APageReplacedWhileAPictureIsUnderWayDropsIt) {
  vcl::TBitmap one(4, 4);
  vcl::TMemoryStream png;
  vcl::SavePng(one, png);
  RecordingServer server(std::string(reinterpret_cast<const char*>(png.Memory()), png.Bytes().size()), "image/png",
                         600ms);
  // The server holds this answer for 600 ms, and the next Write() replaces the page in the
  // meantime.
  Write("<img src='" + server.Url("/slow.png") + "' alt='later'>");
  Write("<p>another page</p>");
  // 50 rounds of 20 ms last at least a second, longer than the 600 ms delay, so the late answer
  // has time to arrive and do its harm, if any.
  for (int i = 0; i < 50; ++i) {
    driver_.ProcessMessages();
    std::this_thread::sleep_for(20ms);
  }
  std::string texts = PageTexts();
  EXPECT_NE(texts.find("another"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("later"), std::string::npos);
}
}  // namespace

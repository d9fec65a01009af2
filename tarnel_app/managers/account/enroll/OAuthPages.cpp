#include <string>
#include <string_view>

#include "tarnel_app/managers/account/enroll/OAuthServer.hpp"
#include "tarnel_core/text/Replace.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>{TITLE}</title>
<style>
*{margin:0;padding:0;box-sizing:border-box}
body{min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0f172a;color:#e2e8f0;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;padding:1rem}
.card{max-width:500px;width:100%;padding:3rem 2rem;border-radius:1.5rem;background:rgba(30,41,59,0.6);backdrop-filter:blur(16px);border:1px solid {ACCENT_SOFT};box-shadow:0 25px 50px -12px rgba(0,0,0,0.5);text-align:center}
.logo{animation:slideDown .5s ease-out both;margin-bottom:2rem}
.icon{width:80px;height:80px;margin:0 auto 1.5rem;border-radius:50%;background:linear-gradient(135deg,{ACCENT_FROM},{ACCENT_TO});display:flex;align-items:center;justify-content:center;animation:scaleUp .5s ease-out .2s both}
.icon svg{width:40px;height:40px;stroke:#fff;stroke-width:3;fill:none;stroke-linecap:round;stroke-linejoin:round;stroke-dasharray:40;stroke-dashoffset:40;animation:draw .6s ease-out .5s forwards}
h1{font-size:1.875rem;font-weight:600;color:#f1f5f9;margin-bottom:1rem;animation:slideUp .5s ease-out .4s both}
.message{font-size:1.125rem;color:#94a3b8;line-height:1.6;margin-bottom:1.5rem;animation:slideUp .5s ease-out .5s both}
.details{background:rgba(239,68,68,0.1);border-radius:.75rem;padding:1rem;margin-bottom:1.5rem;text-align:left;animation:slideUp .5s ease-out .6s both}
.error-type{font-size:.875rem;font-weight:600;color:#f87171;text-transform:uppercase;letter-spacing:.05em;margin-bottom:.5rem}
.error-description{font-size:.9375rem;color:#cbd5e1;word-break:break-word}
.info{font-size:.875rem;color:#64748b;animation:slideUp .5s ease-out {INFO_DELAY} both}
@keyframes slideDown{from{opacity:0;transform:translateY(-20px)}to{opacity:1;transform:none}}
@keyframes slideUp{from{opacity:0;transform:translateY(20px)}to{opacity:1;transform:none}}
@keyframes scaleUp{from{opacity:0;transform:scale(.5)}to{opacity:1;transform:scale(1)}}
@keyframes draw{to{stroke-dashoffset:0}}
</style>
</head>
<body>
<div class="card">
<div class="logo"><svg width="200" height="48" viewBox="0 0 266 64" xmlns="http://www.w3.org/2000/svg"><path d="M8 8 L32 56 L56 8" stroke="#e2e8f0" stroke-width="8" fill="none" stroke-linejoin="round"/><text x="72" y="46" font-size="40" font-weight="700" fill="#e2e8f0" font-family="sans-serif">Vexlar</text></svg></div>
)";

std::string head(std::string_view title, std::string_view from, std::string_view to, std::string_view soft,
                 std::string_view info_delay) {
    std::string h(kHead);
    h = text::replace_all(h, "{TITLE}", title);
    h = text::replace_all(h, "{ACCENT_FROM}", from);
    h = text::replace_all(h, "{ACCENT_TO}", to);
    h = text::replace_all(h, "{ACCENT_SOFT}", soft);
    return text::replace_all(h, "{INFO_DELAY}", info_delay);
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string success_page() {
    static const std::string page =
        head("Authentication Successful - Vexlar", "#3b82f6", "#2563eb", "rgba(59,130,246,0.1)", ".6s") +
        R"(<div class="icon"><svg viewBox="0 0 24 24"><polyline points="20 6 9 17 4 12"/></svg></div>
<h1>Authentication Successful!</h1>
<p class="message">You've successfully signed in with your Microsoft account.<br>Return to Vexlar to continue.</p>
<p class="info">You can safely close this tab or window now.</p>
</div>
</body>
</html>
)";
    return page;
}

std::string failure_page(std::string_view error_type, std::string_view description) {
    // Both texts come from the caller: escaped, and inserted in one pass so a
    // placeholder inside the first text is never substituted again.
    std::string page = head("Authentication Failed - Vexlar", "#ef4444", "#dc2626", "rgba(239,68,68,0.1)", ".7s");
    page += R"(<div class="icon"><svg viewBox="0 0 24 24"><line x1="18" y1="6" x2="6" y2="18"/><line x1="6" y1="6" x2="18" y2="18"/></svg></div>
<h1>Authentication Failed</h1>
<p class="message">There was a problem signing in with your Microsoft account.</p>
<div class="details"><div class="error-type">)";
    page += html_escape(error_type);
    page += R"(</div><div class="error-description">)";
    page += html_escape(description);
    page += R"(</div></div>
<p class="info">Please close this window and try again in Vexlar.</p>
</div>
</body>
</html>
)";
    return page;
}

}  // namespace tarnel::account

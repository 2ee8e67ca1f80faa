#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trevallion {

/// The login screen as a user is promised it, written again here from that
/// promise and not from the loop, for the tests and the fuzz target: it
/// runs the loop on a fake console with `session` and compares everything
/// the console saw with what the promise gives for the same input.
///
/// `session`'s first byte picks how many bytes each read hands over (1 to
/// 16), so that lines and "\r\n" pairs are split across reads, and whether
/// input fails (rather than ends) after the last byte; the rest is what was
/// typed.
///
/// Returns nothing when every promise held; otherwise what broke, naming
/// the line it broke at and the transcript the console kept.
std::optional<std::string> check_login_session(std::span<const std::uint8_t> session);

}  // namespace trevallion

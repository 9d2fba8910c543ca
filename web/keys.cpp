/*
 * Turns a browser key code into an SDL 1.2 key. Letters, digits and number-pad digits are worked
 * out from their position, because SDL numbers each of these runs consecutively. Every other code
 * is matched exactly against a table, and anything matched by neither gives SDLK_UNKNOWN.
 */
#include "web/keys.h"

#include <utility>

namespace bg::web {

namespace {

// Searched from the top by exact name. A code missing both from here and from the patterns in
// TranslateKey becomes SDLK_UNKNOWN.
constexpr std::pair<std::string_view, SDLKey> Named[] = {
    {"ArrowUp", SDLK_UP},
    {"ArrowDown", SDLK_DOWN},
    {"ArrowLeft", SDLK_LEFT},
    {"ArrowRight", SDLK_RIGHT},
    {"ControlRight", SDLK_RCTRL},
    {"ControlLeft", SDLK_LCTRL},
    {"ShiftRight", SDLK_RSHIFT},
    {"ShiftLeft", SDLK_LSHIFT},
    {"AltRight", SDLK_RALT},
    {"AltLeft", SDLK_LALT},
    {"Enter", SDLK_RETURN},
    {"NumpadEnter", SDLK_KP_ENTER},
    {"Escape", SDLK_ESCAPE},
    {"Backspace", SDLK_BACKSPACE},
    {"Tab", SDLK_TAB},
    {"Space", SDLK_SPACE},
    {"Delete", SDLK_DELETE},
    {"Insert", SDLK_INSERT},
    {"Home", SDLK_HOME},
    {"End", SDLK_END},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"F11", SDLK_F11},
    {"F12", SDLK_F12},
    {"Minus", SDLK_MINUS},
    {"Equal", SDLK_EQUALS},
    {"BracketLeft", SDLK_LEFTBRACKET},
    {"BracketRight", SDLK_RIGHTBRACKET},
    {"Backslash", SDLK_BACKSLASH},
    {"Semicolon", SDLK_SEMICOLON},
    {"Quote", SDLK_QUOTE},
    {"Backquote", SDLK_BACKQUOTE},
    {"Comma", SDLK_COMMA},
    {"Period", SDLK_PERIOD},
    {"Slash", SDLK_SLASH},
    {"NumpadDecimal", SDLK_KP_PERIOD},
    {"NumpadDivide", SDLK_KP_DIVIDE},
    {"NumpadMultiply", SDLK_KP_MULTIPLY},
    {"NumpadSubtract", SDLK_KP_MINUS},
    {"NumpadAdd", SDLK_KP_PLUS},
    {"F1", SDLK_F1},
};

}  // namespace

SDLKey TranslateKey(std::string_view code) {
  // Letters, digits and the number pad's digits by their position.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<SDLKey>(SDLK_a + (code[3] - 'A'));
  // "KeyQ" has already matched above: 'Q' - 'A' is 16, which gives SDLK_a + 16, SDLK_q. The
  // browser's capital letter maps to SDL's lowercase key. In the same way, "Digit7" gives SDLK_0 +
  // 7, SDLK_7.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<SDLKey>(SDLK_0 + (code[5] - '0'));
  // The exact length of 7 lets "Numpad5" through as SDLK_KP5, while "NumpadEnter" and "NumpadAdd"
  // fail it and are found in the table instead.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return static_cast<SDLKey>(SDLK_KP0 + (code[6] - '0'));
  // A linear scan; the table is small and is checked once per key event.
  for (const auto& [name, key] : Named)
    if (name == code) return key;
  return SDLK_UNKNOWN;
}

}  // namespace bg::web

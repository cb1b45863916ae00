// Prints the window's form as the page builds it: every control with its place in twips, how it
// follows the window, its caption with the access key, its shortcut and the name it is spoken
// as; the window's caption, size, the box's fonts and the order Tab visits the controls. Run
// once when the page is made, so that the page draws the form from where the windows do.

#include "conversion/messages.h"
#include "window/form1_layout.h"
#include "window/form1_logic.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace sec2qlm;

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

const char* kindName(form1::ControlKind kind) {
    switch (kind) {
    case form1::ControlKind::Button:
        return "button";
    case form1::ControlKind::TextBox:
        return "textbox";
    case form1::ControlKind::Picture:
        return "picture";
    case form1::ControlKind::Label:
        return "label";
    case form1::ControlKind::Link:
        return "link";
    }
    return "";
}

const char* followsName(form1::Follows follows) {
    switch (follows) {
    case form1::Follows::Nothing:
        return "nothing";
    case form1::Follows::Grows:
        return "grows";
    case form1::Follows::Down:
        return "down";
    case form1::Follows::DownRight:
        return "downRight";
    case form1::Follows::DownWider:
        return "downWider";
    }
    return "";
}

} // namespace

int main() {
    std::string json = "{\"caption\": " + quoted(form1::Caption);
    json += ", \"clientWidth\": " + std::to_string(form1::ClientWidth);
    json += ", \"clientHeight\": " + std::to_string(form1::ClientHeight);
    json += ", \"twipsPerInch\": " + std::to_string(form1::TwipsPerInch);
    json += ", \"progressDelayMs\": " + std::to_string(form1::ProgressDelayMs);
    json += ", \"boxFontPoints\": " + std::to_string(form1::BoxFontPoints);
    json += ", \"boxFontFaces\": [";
    for (std::size_t i = 0; i < form1::BoxFontFaces.size(); ++i)
        json += (i ? ", " : "") + quoted(form1::BoxFontFaces[i]);
    json += "], \"openExtensions\": " + quoted(OpenFilter);
    json += ", \"boxKeys\": " + quoted(form1::BoxKeys);
    json += ", \"findTitle\": " + quoted(FindTitle);
    json += ", \"goToLineTitle\": " + quoted(GoToLineTitle);
    json += ", \"controls\": [";
    for (std::size_t i = 0; i < form1::AllControls.size(); ++i) {
        const form1::Control& c = *form1::AllControls[i];
        json += i ? ",\n  " : "\n  ";
        json += "{\"name\": " + quoted(c.name) + ", \"kind\": \"" + kindName(c.kind) + "\"";
        json +=
            ", \"caption\": " + quoted(&c == &form1::Label2 ? form1::PageHelpCaption : c.caption);
        json += ", \"accessKeyCaption\": " + quoted(form1::withAccessKey(c));
        json += ", \"area\": [" + std::to_string(c.area.left) + ", " + std::to_string(c.area.top) +
                ", " + std::to_string(c.area.width) + ", " + std::to_string(c.area.height) + "]";
        json += ", \"follows\": \"" + std::string(followsName(c.follows)) + "\"";
        json += ", \"shortcut\": " + quoted(c.shortcut ? std::string(1, c.shortcut) : "");
        json += ", \"spokenAs\": " + quoted(c.spokenAs) + "}";
    }
    json += "],\n \"tabOrder\": [";
    for (std::size_t i = 0; i < form1::TabOrder.size(); ++i)
        json += (i ? ", " : "") + quoted(form1::TabOrder[i]->name);
    json += "]}\n";
    std::fputs(json.c_str(), stdout);
    return 0;
}

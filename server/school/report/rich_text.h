#pragma once
// The office program keeps some report texts as rich text. The dashboard and the report show
// them as plain text.

#include <string>
#include <string_view>

namespace varenda::school {

// Plain text of a stored report text: a text starting with "{\rtf" loses its markup (font,
// colour, style and info groups, control words) and keeps its characters, whether written as
// code page 1256 bytes (\'e1), as Unicode escapes (\u1604 with \ucN fallback characters) or as
// they are; paragraphs and line breaks become CR LF. Any other text comes back as it is, and a
// blank one as empty text.
std::string RichTextToPlain(std::string_view text);

}  // namespace varenda::school

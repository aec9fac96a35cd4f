#!/usr/bin/env python3
"""Builds the Song-style face that the tool carries: only the glyphs of its own texts.

    embed_font.py collect FONT FACE CHARS SOURCE_DIR_OR_QM...
        Collects every character of the string and character literals in the C++ sources
        (QStringLiteral("..."), "...", u8"...", u"...", U"...", L"...", raw strings, '...')
        and of the texts in the SVG pictures,
        of the translations in the Qt translation files (.qm) given, plus printable ASCII, and fails, naming the file and line, when FACE in FONT cannot
        draw one of them. Writes the characters to CHARS only when the set changed, so that an
        edit that adds no character rebuilds nothing.
    embed_font.py subset FONT FACE FAMILY CHARS OUTPUT
        Subsets FACE of FONT to the characters of CHARS and names the result FAMILY, so that it
        never stands in for, or is taken for, an installed face.

Every fixed text of the tool is a literal in the sources, so new texts are found without
anyone listing them. Comments are skipped: a character only mentioned there is never drawn.
"""

import os
import re
import struct
import sys
import unicodedata

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
# Pictures whose texts are drawn in the same face: the text between their tags.
PICTURE_SUFFIXES = (".svg", ".svg.in")
PRINTABLE_ASCII = [chr(c) for c in range(0x20, 0x7F)]

# One token at a time, so that a quote inside a comment or a comment marker inside a string
# is read for what it is.
TOKEN = re.compile(
    r"""
      (?P<comment>//[^\n]*|/\*.*?\*/)
    | (?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\((?P<raw>.*?)\)(?P=delim)"
    | (?:u8|u|U|L)?"(?P<string>(?:[^"\\\n]|\\.)*)"
    | (?:u8|u|U|L)?'(?P<char>(?:[^'\\\n]|\\.)*)'
    """,
    re.VERBOSE | re.DOTALL,
)
UNICODE_ESCAPE = re.compile(r"\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})")

# Name table entries that carry the family; the rest (copyright, licence) stay as they are.
FAMILY_NAME_IDS = (1, 4, 16, 21)
POSTSCRIPT_NAME_ID = 6
UNIQUE_ID_NAME_ID = 3
DESCRIPTION_NAME_ID = 10


XML_COMMENT = re.compile(r"<!--.*?-->", re.DOTALL)
XML_TEXT = re.compile(r">([^<]*)<")


def picture_characters(source):
    """Yields (character, line) for every non-ASCII character of a picture's texts."""
    source = XML_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), source)
    for match in XML_TEXT.finditer(source):
        line = source.count("\n", 0, match.start()) + 1
        for ch in match.group(1):
            if ord(ch) > 0x7F:
                yield ch, line


def literal_characters(source):
    """Yields (character, line) for every non-ASCII character inside a literal."""
    for match in TOKEN.finditer(source):
        if match.group("comment") is not None:
            continue
        body = match.group("raw")
        if body is None:
            body = match.group("string")
            if body is None:
                body = match.group("char")
            # Only \u and \U escapes can stand for a character beyond ASCII.
            body = UNICODE_ESCAPE.sub(lambda m: chr(int(m.group(1) or m.group(2), 16)), body)
        line = source.count("\n", 0, match.start()) + 1
        for ch in body:
            if ord(ch) > 0x7F:
                yield ch, line


# The parts of a Qt translation file (.qm) and the items of its messages that matter here.
QM_MAGIC_LENGTH = 16
QM_MESSAGES = 0x69
QM_TAG_END = 1
QM_TAG_SOURCE_TEXT16 = 2
QM_TAG_TRANSLATION = 3
QM_TAG_CONTEXT16 = 4
QM_TAG_OBSOLETE1 = 5
QM_TAG_OBSOLETE2 = 9
QM_NULL_LENGTH = 0xFFFFFFFF


def qm_translations(data):
    """Yields every translated text of a Qt translation file's contents."""
    pos = QM_MAGIC_LENGTH
    while pos + 5 <= len(data):
        tag = data[pos]
        (length,) = struct.unpack(">I", data[pos + 1:pos + 5])
        pos += 5
        if tag == QM_MESSAGES:
            yield from qm_message_texts(data[pos:pos + length])
        pos += length


def qm_message_texts(messages):
    pos = 0
    while pos < len(messages):
        tag = messages[pos]
        pos += 1
        if tag in (QM_TAG_END, QM_TAG_OBSOLETE2):
            continue
        if tag == QM_TAG_OBSOLETE1:
            pos += 4
            continue
        (length,) = struct.unpack(">I", messages[pos:pos + 4])
        pos += 4
        if length == QM_NULL_LENGTH:
            continue
        if tag == QM_TAG_TRANSLATION:
            yield messages[pos:pos + length].decode("utf-16-be")
        pos += length


def collect(source_dirs):
    """Maps every character the interface can show to the first place it was found."""
    found = {ch: "printable ASCII" for ch in PRINTABLE_ASCII}
    for top in source_dirs:
        if top.endswith(".qm"):
            with open(top, "rb") as f:
                for text in qm_translations(f.read()):
                    for ch in text:
                        # A combining mark (the "not" stroke of a math sign) is drawn over
                        # another face's character, never on its own.
                        if ord(ch) > 0x7F and not ch.isspace() and \
                                not unicodedata.category(ch).startswith("M"):
                            found.setdefault(ch, top)
            continue
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    characters = literal_characters
                elif name.endswith(PICTURE_SUFFIXES):
                    characters = picture_characters
                else:
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                for ch, line in characters(source):
                    if ch.isspace():
                        continue
                    found.setdefault(ch, f"{path}:{line}")
    return found


def open_face(font_path, face, lazy):
    from fontTools.ttLib import TTCollection, TTFont

    if font_path.lower().endswith((".ttc", ".otc")):
        candidates = TTCollection(font_path, lazy=lazy).fonts
    else:
        candidates = [TTFont(font_path, lazy=lazy)]
    for font in candidates:
        if font["name"].getDebugName(1) == face:
            return font
    raise SystemExit(f"{font_path}: no face named {face!r}")


def read_chars(path):
    with open(path, encoding="utf-8") as f:
        return [chr(int(line.split("\t", 1)[0][2:], 16)) for line in f if line.strip()]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def command_collect(font_path, face, chars_path, source_dirs):
    found = collect(source_dirs)
    cmap = open_face(font_path, face, lazy=True).getBestCmap()
    missing = [(ch, where) for ch, where in sorted(found.items()) if ord(ch) not in cmap]
    if missing:
        for ch, where in missing:
            sys.stderr.write(f"{where}: U+{ord(ch):04X} {ch} is not in {face} ({font_path})\n")
        sys.stderr.write(f"{len(missing)} character(s) of the interface's texts have no glyph\n")
        return 1
    write_if_changed(chars_path, "".join(f"U+{ord(ch):04X}\t{ch}\n" for ch in sorted(found)))
    return 0


def rename(font, family, original):
    name = font["name"]
    postscript = re.sub(r"[^A-Za-z0-9-]", "", family)
    for record in list(name.names):
        if record.nameID in FAMILY_NAME_IDS:
            record.string = family
        elif record.nameID == POSTSCRIPT_NAME_ID:
            record.string = postscript
        elif record.nameID == UNIQUE_ID_NAME_ID:
            record.string = f"{family} (subset)"
    # The licence asks for a notice in the modified font of how it was changed.
    name.setName(
        f"A subset of {original} that holds only the glyphs of tm48tool's interface "
        "texts and printable ASCII, renamed, made with fontTools when tm48tool is built. "
        "Published under the ARPHIC PUBLIC LICENSE.",
        DESCRIPTION_NAME_ID, 3, 1, 0x409)


def font_family(font):
    return font["name"].getDebugName(1)


def command_subset(font_path, face, family, chars_path, output):
    from fontTools import subset

    font = open_face(font_path, face, lazy=False)
    original = font_family(font)
    chars = read_chars(chars_path)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    # The BDF properties and the font editor's time stamp are of no use to a renderer.
    options.drop_tables += ["BDF", "FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(ch) for ch in chars])
    subsetter.subset(font)
    rename(font, family, original)
    cmap = font.getBestCmap()
    lost = [ch for ch in chars if ord(ch) not in cmap]
    if lost:
        sys.stderr.write(f"the subset lost {''.join(lost)}\n")
        return 1
    font.save(output)
    return 0


def main(argv):
    if len(argv) >= 5 and argv[1] == "collect":
        return command_collect(argv[2], argv[3], argv[4], argv[5:])
    if len(argv) == 7 and argv[1] == "subset":
        return command_subset(*argv[2:7])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Reads back what a Windows program or shortcut carries, for scripts/test-windows.sh.

  peinfo.py manifest FILE.exe   the embedded manifest (RT_MANIFEST 1), as text
  peinfo.py version FILE.exe    the version resource's strings, one KEY=VALUE a line
  peinfo.py target FILE.lnk     the local path a shell link starts
"""
import struct
import sys

RT_MANIFEST = 24


def manifest(path):
    import pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for kind in resources:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                return pe.get_data(data.OffsetToData, data.Size).decode("utf-8")
    sys.exit(f"{path}: no manifest")


def version(path):
    import pefile
    pe = pefile.PE(path)
    lines = []
    for info in pe.FileInfo[0] if hasattr(pe, "FileInfo") else []:
        for table in getattr(info, "StringTable", []):
            for key, value in table.entries.items():
                lines.append(f"{key.decode()}={value.decode()}")
    if not lines:
        sys.exit(f"{path}: no version resource")
    return "\n".join(lines)


def target(path):
    # [MS-SHLLINK]: the header, an optional item ID list, then LinkInfo with the local base path.
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    has_id_list, has_link_info = flags & 0x1, flags & 0x2
    at = 0x4C
    if has_id_list:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if not has_link_info:
        sys.exit(f"{path}: no link info")
    header_size = struct.unpack_from("<I", data, at + 4)[0]
    base = struct.unpack_from("<I", data, at + 16)[0]
    if header_size >= 0x24:  # the Unicode path, where the link has one
        unicode_base = struct.unpack_from("<I", data, at + 28)[0]
        if unicode_base:
            end = data.index(b"\0\0", at + unicode_base)
            end += (end - (at + unicode_base)) % 2
            return data[at + unicode_base:end].decode("utf-16-le")
    end = data.index(b"\0", at + base)
    return data[at + base:end].decode("mbcs" if sys.platform == "win32" else "latin-1")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("manifest", "version", "target"):
        sys.exit(__doc__)
    print(globals()[sys.argv[1]](sys.argv[2]))

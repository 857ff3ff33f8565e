"""fontTools' view of the names GDI lists TrueType files under.

For each file given: the path, then the last Microsoft English record of
the family, style and full name (cut to 31 characters), the OS/2 weight
class and the head table's macStyle, separated by tabs.
"""
import sys

from fontTools.ttLib import TTFont

for path in sys.argv[1:]:
    font = TTFont(path, lazy=True)
    names = {}
    for record in font["name"].names:
        if record.platformID == 3 and record.langID == 0x409 and record.nameID in (1, 2, 4):
            names[record.nameID] = record.toUnicode()
    cut = [names.get(i, "")[:31] for i in (1, 2, 4)]
    print("\t".join([path] + cut + [str(font["OS/2"].usWeightClass), str(font["head"].macStyle)]))

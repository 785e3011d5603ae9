#!/usr/bin/env python3
"""Word accuracy of a page's text read against the page's own text: the share of the
true words, in order, that the reading has (the longest matching subsequence of words,
by difflib). A word is a run of letters and digits, as the ISRI OCR tools count them
(wordacc), so that where a text extractor splits punctuation off ("[OPTION" "]...")
neither side gains or loses by it; case counts. Both sides get the same plain forms
(ligatures) and have words hyphenated over two lines joined.

usage: ocr_words.py TRUTH.txt READ.txt   prints: matched total
"""
import difflib
import re
import sys

PLAIN = {
    "\u2010": "-", "\u2011": "-", "\u2012": "-", "\u2013": "-", "\u2014": "-", "\u2212": "-",
    "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"', "\u00b4": "'", "`": "'",
    "\ufb01": "fi", "\ufb02": "fl", "\ufb00": "ff", "\ufb03": "ffi", "\ufb04": "ffl", "\u00a0": " ",
}


def words(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for a, b in PLAIN.items():
        text = text.replace(a, b)
    # A word broken over two lines by a hyphen is one word in the text as set.
    text = text.replace("-\n", "")
    return re.findall(r"[^\W_]+", text)


truth, read = words(sys.argv[1]), words(sys.argv[2])
matcher = difflib.SequenceMatcher(None, truth, read, autojunk=False)
matched = sum(block.size for block in matcher.get_matching_blocks())
print(matched, len(truth))

"""Judges what the settings page was sent and what the options file holds,
with lxml (an XML reader of its own, not ours).

  settings_post_judge.py body BODY_FILE LANGUAGE VERSION [CHILD...]
      The POST body is the options document: root "xml" (version="1.0",
      encoding="UTF-8") holding "client", whose children are the CHILD
      names given, then "language" = LANGUAGE and "version" = VERSION last.
  settings_post_judge.py same FILE TEXT_FILE
      FILE holds the document of TEXT_FILE (compared canonically).
Prints "OK" or what differs.
"""
import sys

from lxml import etree


def fail(message):
    print(message)
    sys.exit(1)


def judge_body(path, language, version, children):
    with open(path, "rb") as f:
        body = f.read()
    try:
        root = etree.fromstring(body)
    except etree.XMLSyntaxError as error:
        fail("the body is not XML: %s: %r" % (error, body[:200]))
    if root.tag != "xml":
        fail("root element is %r, not 'xml'" % root.tag)
    if root.get("version") != "1.0" or root.get("encoding") != "UTF-8":
        fail("root attributes are %r" % dict(root.attrib))
    clients = root.findall("client")
    if len(clients) != 1:
        fail("%d 'client' elements under the root" % len(clients))
    names = [child.tag for child in clients[0]]
    expected = list(children) + ["language", "version"]
    if names != expected:
        fail("client holds %r, not %r" % (names, expected))
    if clients[0][-2].text != language:
        fail("language is %r, not %r" % (clients[0][-2].text, language))
    if clients[0][-1].text != version:
        fail("version is %r, not %r" % (clients[0][-1].text, version))


def judge_same(path, text_path):
    def canonical(data):
        return etree.tostring(etree.fromstring(data), method="c14n")

    with open(path, "rb") as f:
        stored = f.read()
    with open(text_path, "rb") as f:
        text = f.read()
    if canonical(stored) != canonical(text):
        fail("the file holds %r, not %r" % (stored, text))


def main():
    if sys.argv[1] == "body":
        judge_body(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif sys.argv[1] == "same":
        judge_same(sys.argv[2], sys.argv[3])
    else:
        fail("unknown judgement %r" % sys.argv[1])
    print("OK")


if __name__ == "__main__":
    main()

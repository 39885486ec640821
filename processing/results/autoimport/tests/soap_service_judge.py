#!/usr/bin/python3
"""A loopback reference-data web service that judges the client's request.

Usage: soap_service_judge.py WSDL SCENARIO.json

Binds a free loopback port and prints "PORT <n>", then serves one POST (or
one for each of the scenario's "answers"):
the request must come to /KVService/WebService.asmx?WSDL with
Content-Type text/xml; charset="UTF-8" and the operation's quoted
SOAPAction; its body must be valid against the WSDL's schema (lxml's
XMLSchema: names, order, namespace), and the values zeep reads from it
must be the scenario's "expect". It then answers as the scenario's
"answer" says (files built with zeep, namespaced or plain; none; a fault;
no result; a file lacking a field; a 20 MiB answer; an HTTP error status;
silence) and prints
"VERDICT ok" or "VERDICT bad: <reasons>".
"""
import copy
import datetime
import http.server
import json
import re
import select
import sys

from lxml import etree
import zeep

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
SERVICE_NS = "http://tempuri.org/"
NUMBER_TEXT = re.compile(r"^-?\d+\.\d{6}$")

wsdl_path, scenario_path = sys.argv[1], sys.argv[2]
with open(scenario_path, encoding="utf-8") as f:
    scenario = json.load(f)
client = zeep.Client(wsdl_path)
binding = client.wsdl.bindings["{%s}WebServiceSoap" % SERVICE_NS]
operation = binding.get("KVLookForFiles")
schema = etree.XMLSchema(etree.parse(wsdl_path).find(".//{http://www.w3.org/2001/XMLSchema}schema"))
problems = []
posted = 0


def local(element):
    return etree.QName(element).localname


def check_request(handler, raw):
    if handler.path != "/KVService/WebService.asmx?WSDL":
        problems.append("posted to %r" % handler.path)
    if handler.headers.get("Content-Type") != 'text/xml; charset="UTF-8"':
        problems.append("Content-Type %r" % handler.headers.get("Content-Type"))
    if handler.headers.get("SOAPAction") != '"%s"' % operation.soapaction:
        problems.append("SOAPAction %r" % handler.headers.get("SOAPAction"))
    if not raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'):
        problems.append("no UTF-8 declaration: %r" % raw[:60])
    try:
        envelope = etree.fromstring(raw)
    except etree.XMLSyntaxError as e:
        problems.append("not XML: %s" % e)
        return
    body = envelope.find("{%s}Body" % SOAP_NS)
    if envelope.tag != "{%s}Envelope" % SOAP_NS or body is None or len(body) != 1:
        problems.append("not one method in a SOAP 1.1 envelope")
        return
    if not schema.validate(body[0]):
        problems.append("schema: %s" % "; ".join(str(e.message) for e in schema.error_log))
        return
    for element in body[0].iter("{%s}lat" % SERVICE_NS, "{%s}lon" % SERVICE_NS):
        if not NUMBER_TEXT.match(element.text or ""):
            problems.append("number text %r is no %%f" % element.text)
    values = operation.input.deserialize(envelope)
    expect = scenario.get("expect")
    if expect is not None:
        compare(values, expect)


def close(a, b):
    return abs(a - b) <= 6e-7


def text_of_time(value):
    return value.strftime("%Y-%m-%dT%H:%M:%S") if isinstance(value, datetime.datetime) else repr(value)


def compare(values, expect):
    """Judges what "expect" names: a scenario may leave out "options_root",
    "client" and "rect", and give a point by its name alone."""
    options = etree.fromstring(values.options.encode("utf-8"))
    want_root = expect.get("options_root")
    if want_root is not None and (options.tag != want_root["tag"] or dict(options.attrib) != want_root["attrib"]):
        problems.append("options root %s %s" % (options.tag, dict(options.attrib)))
    client_element = options.find("client")
    got_client = [] if client_element is None else [[c.tag, c.text or ""] for c in client_element]
    if "client" in expect and got_client != expect["client"]:
        problems.append("options client %s, expected %s" % (got_client, expect["client"]))
    occups = values.occups.GPSOccup if values.occups is not None else []
    if len(occups) != len(expect["occups"]):
        problems.append("%d occupations, expected %d" % (len(occups), len(expect["occups"])))
    for index, (got, want) in enumerate(zip(occups, expect["occups"])):
        if text_of_time(got.begin) != want["begin"] or text_of_time(got.end) != want["end"]:
            problems.append("occupation %d spans %s..%s" % (index, text_of_time(got.begin), text_of_time(got.end)))
        points = got.points.GPSPoint if got.points is not None else []
        got_points = [[p.name, p.coords.lat, p.coords.lon] for p in points]
        if len(got_points) != len(want["points"]) or any(
                g[0] != w[0] or (len(w) > 1 and (not close(g[1], w[1]) or not close(g[2], w[2])))
                for g, w in zip(got_points, want["points"])):
            problems.append("occupation %d points %s, expected %s" % (index, got_points, want["points"]))
    if "rect" not in expect:
        return
    rect, want = values.rect, expect["rect"]
    corners = [[rect.leftTop.lat, rect.leftTop.lon], [rect.rightBottom.lat, rect.rightBottom.lon]]
    for got, key in zip(corners, ["leftTop", "rightBottom"]):
        if not (close(got[0], want[key][0]) and close(got[1], want[key][1])):
            problems.append("rect %s %s, expected %s" % (key, got, want[key]))
    if text_of_time(rect.begin) != want["begin"] or text_of_time(rect.end) != want["end"]:
        problems.append("rect spans %s..%s" % (text_of_time(rect.begin), text_of_time(rect.end)))
    if rect.rate != 0:
        problems.append("rate %r" % rect.rate)


def files_value(flat):
    servers = {"address": flat["address"], "port": flat["port"], "is_debug": flat["is_debug"]}
    for key in ("username", "pass"):
        if key in flat:
            servers[key] = flat[key]
    return {
        "filename": flat["filename"], "time_begin": flat["time_begin"], "time_end": flat["time_end"],
        "size": flat["size"], "interval": flat["interval"], "pnt_lat": flat["pnt_lat"], "pnt_lon": flat["pnt_lon"],
        "Points": {"pnt_name": flat["pnt_name"], "is_glonass": flat["is_glonass"],
                   "is_l2_present": flat["is_l2_present"],
                   "Dirs": {"path": flat["path"], "Networks": {"name": flat["network"], "Servers": servers}}},
    }


def answer_envelope(answer):
    kind = answer["kind"]
    if kind == "no_result":
        return etree.tostring(operation.output.serialize().content, xml_declaration=True, encoding="utf-8")
    if kind == "fault":
        text = etree.Element("faultstring")
        text.text = answer["fault"]
        return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body><soap:Fault>'
                '<faultcode>soap:Server</faultcode>%s<detail/></soap:Fault></soap:Body></soap:Envelope>'
                % (SOAP_NS, etree.tostring(text, encoding="unicode"))).encode("utf-8")
    files = [files_value(f) for f in answer.get("files", [])]
    envelope = copy.deepcopy(operation.output.serialize(
        KVLookForFilesResult={"root": {"result": {"Files": files}}}).content)
    result_files = [e for e in envelope.iter() if local(e) == "Files"]
    for index, path in answer.get("drop", []):
        node = result_files[index]
        for step in path.split("/"):
            node = next(c for c in node if local(c) == step)
        node.getparent().remove(node)
    if not answer.get("namespaced", True):
        body = envelope.find("{%s}Body" % SOAP_NS)
        for element in body.iterdescendants():
            element.tag = local(element)
        etree.cleanup_namespaces(envelope)
    return etree.tostring(envelope, xml_declaration=True, encoding="utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        global posted
        posted += 1
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        check_request(self, raw)
        # One answer, or one of a list for each request in turn.
        answer = scenario["answer"] if "answer" in scenario else scenario["answers"][posted - 1]
        if answer["kind"] == "silence":
            # Hold the connection until the client gives up.
            select.select([self.connection], [], [], 30)
            self.close_connection = True
            return
        if answer["kind"] == "status":
            body = b"<html><body>Service Unavailable</body></html>"
            self.send_response(answer["status"])
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if answer["kind"] == "big":
            filler = b"x" * answer["bytes"]
            body = (b'<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="' + SOAP_NS.encode()
                    + b'"><soap:Body><r>' + filler + b"</r></soap:Body></soap:Envelope>")
        else:
            body = answer_envelope(answer)
        self.send_response(500 if answer["kind"] == "fault" else 200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading, as it should for an answer too large


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 60
print("PORT %d" % server.server_address[1], flush=True)
wanted = len(scenario["answers"]) if "answers" in scenario else 1
for _ in range(wanted):
    server.handle_request()
if posted < wanted:
    problems.append("%d of %d requests came" % (posted, wanted))
print("VERDICT ok" if not problems else "VERDICT bad: " + " | ".join(problems), flush=True)

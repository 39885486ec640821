#!/usr/bin/python3
"""Judges the demo's two KML files through GDAL's two KML readers.

The map view (survey.kml) must hold the sample survey's 9 points, with the
GNSS stations 0759 and 3040 at the sample's latitude, longitude and height to
six decimals; the level run "Run 1" through its four readings; and 5 vectors
(the GPS vector 0759->3040 and the four total-station groups). The CAD view
(survey-cad.kml) must hold the layers "Control" with 5 points and "Topo" with
4, beside the job's empty default layer "0". Both drivers read both files:
LIBKML (each Folder a layer) and KML (only folders with placemarks that have
a geometry). Prints what it checked; exits 1 at the first mismatch.
"""
import argparse
import sys

from lxml import etree
from osgeo import ogr

KML_NS = {"k": "http://earth.google.com/kml/2.1"}
# The sample's stations (samples/survey-0759-3040.xml): lat, lon, height.
STATIONS = {
    "0759": (35.1608750388, 139.61383725278, 70.1535),
    "3040": (35.13206614047, 139.62430213017, 75.8027),
}
MAP_NAME = "Korvel Tools Map View (survey-0759-3040)"
CAD_NAME = "Korvel Tools CAD View (survey-0759-3040)"
GPS_VECTOR_DESCRIPTION = "Start time: 2005-04-02 00:00:00 End Time: 2005-04-02 00:59:30"

ogr.UseExceptions()


class CheckFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise CheckFailed(what)
    print("  ok: " + what)


def read_layers(path, driver_name):
    """{layer name: [(feature name, geometry WKT or None, description)]}."""
    driver = ogr.GetDriverByName(driver_name)
    if driver is None:
        raise CheckFailed("GDAL has no %s driver (Debian package gdal-bin, libkml)" % driver_name)
    source = driver.Open(path, 0)
    if source is None:
        raise CheckFailed("%s cannot read %s" % (driver_name, path))
    layers = {}
    for i in range(source.GetLayerCount()):
        layer = source.GetLayer(i)
        features = []
        for feature in layer:
            geometry = feature.GetGeometryRef()
            # The drivers spell the fields differently ("Description",
            # "description"): look them up by name in any case.
            fields = {feature.GetFieldDefnRef(k).GetName().lower(): k for k in range(feature.GetFieldCount())}
            features.append((
                feature.GetField(fields["name"]) if "name" in fields else None,
                geometry.Clone() if geometry is not None else None,
                feature.GetField(fields["description"]) if "description" in fields else None,
            ))
        layers[layer.GetName()] = features
    return layers


def six(value):
    return "%.6f" % value


def check_map(path):
    tree = etree.parse(path)
    print("%s (map view):" % path)
    expect(tree.xpath("string(/k:kml/k:Document/k:name)", namespaces=KML_NS) == MAP_NAME,
           'the document is named "%s"' % MAP_NAME)
    folders = tree.xpath("/k:kml/k:Document/k:Folder/k:name/text()", namespaces=KML_NS)
    expect(folders == ["Points", "DLStations", "Vectors"],
           "folders Points, DLStations, Vectors (no tracks, no reference lines): %s" % folders)
    vectors = tree.xpath("/k:kml/k:Document/k:Folder[k:name='Vectors']/k:Placemark", namespaces=KML_NS)
    station = [v for v in vectors
               if v.xpath("k:Style/k:LineStyle/k:color/text()", namespaces=KML_NS) == ["FF008000"]
               and v.xpath("k:Style/k:LineStyle/k:width/text()", namespaces=KML_NS) == ["1"]]
    expect(len(station) == 4, "4 total-station groups drawn FF008000 with width 1 (%d)" % len(station))
    expect(any(v.xpath("string(k:description)", namespaces=KML_NS) == "backsight to 3040" for v in station),
           'the backsight\'s description is "backsight to 3040"')
    for driver in ("LIBKML", "KML"):
        layers = read_layers(path, driver)
        print(" %s reads layers %s" % (driver, sorted(layers)))
        points = layers.get("Points", [])
        expect(len(points) == 9, "%s: 9 point placemarks (%d)" % (driver, len(points)))
        by_name = {name: geometry for name, geometry, _ in points}
        for station, (lat, lon, height) in STATIONS.items():
            geometry = by_name.get(station)
            expect(geometry is not None and geometry.GetGeometryName() == "POINT",
                   "%s: station %s is a point" % (driver, station))
            got = (six(geometry.GetX()), six(geometry.GetY()), six(geometry.GetZ()))
            want = (six(lon), six(lat), six(height))
            expect(got == want, "%s: %s at %s (the sample's %s)" % (driver, station, ",".join(got), ",".join(want)))
        runs = layers.get("DLStations", [])
        expect(len(runs) == 1 and runs[0][0] == "Run 1", '%s: one level run, "Run 1"' % driver)
        line = runs[0][1]
        expect(line is not None and line.GetGeometryName() == "LINESTRING" and line.GetPointCount() == 4,
               "%s: Run 1 runs through its 4 readings (BM1, TP1, TP1, BM2)" % driver)
        vectors = layers.get("Vectors", [])
        expect(len(vectors) == 5, "%s: 5 vectors (%d)" % (driver, len(vectors)))
        gps = [v for v in vectors if v[2] and v[2].startswith("Start time:")]
        expect(len(gps) == 1 and gps[0][2] == GPS_VECTOR_DESCRIPTION,
               '%s: the GPS vector reads "%s"' % (driver, GPS_VECTOR_DESCRIPTION))


def check_cad(path):
    tree = etree.parse(path)
    print("%s (CAD view):" % path)
    expect(tree.xpath("string(/k:kml/k:Document/k:name)", namespaces=KML_NS) == CAD_NAME,
           'the document is named "%s"' % CAD_NAME)
    layers = tree.xpath("/k:kml/k:Document/k:Folder", namespaces=KML_NS)
    names = [layer.xpath("string(k:name)", namespaces=KML_NS) for layer in layers]
    expect(names == ["0", "Control", "Topo"], "layers in the job's order: %s" % names)
    counts = {
        name: len(layer.xpath("k:Folder[k:name='Points']/k:Placemark", namespaces=KML_NS))
        for name, layer in zip(names, layers)
    }
    expect(counts == {"Control": 5, "Topo": 4, "0": 0}, "points per layer %s" % counts)
    expect(not layers[names.index("0")].xpath("k:Folder|k:Placemark", namespaces=KML_NS),
           'the default layer "0" is a folder with only its name (and its visibility)')
    for driver in ("LIBKML", "KML"):
        found = read_layers(path, driver)
        print(" %s reads layers %s" % (driver, sorted(found)))
        points = [f for name, features in found.items() for f in features
                  if f[1] is not None and f[1].GetGeometryName() == "POINT"]
        expect(len(points) == 9, "%s: 9 points in all (%d)" % (driver, len(points)))
        if driver == "LIBKML":
            expect({"Control", "Topo", "0"} <= set(found), "%s: the three layer folders" % driver)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--map", required=True)
    parser.add_argument("--cad", required=True)
    args = parser.parse_args()
    try:
        check_map(args.map)
        check_cad(args.cad)
    except CheckFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    print("all KML checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

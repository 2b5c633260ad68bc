#!/usr/bin/env python3
"""gridharvest-export read back by the tools its users read it with.

A whole run of the sample atlas is exported to CSV and netCDF; the CSV is read back with the csv
module, the netCDF file with xarray and with netCDF4, and both are compared value for value,
position for position and year for year with the run's table and average as read here from their
text. A table made by hand with years before 1582 and at or below 0 checks that xarray (and CDO
where it is installed) decode the time coordinate to the table's years. The README's examples
for pandas, xarray and R (where Rscript and ncdf4 are installed) run on the whole run's files.

    roundtrip_test.py GRIDHARVEST GRIDHARVEST_EXPORT EXAMPLES_FOLDER

Exits 77 (skipped) when numpy, xarray or netCDF4 cannot be imported.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import netCDF4
    import xarray as xr
except ImportError as missing:
    print(f"SKIPPED: {missing} (apt-get install python3-xarray python3-netcdf4)")
    sys.exit(77)

MISSING = np.float32(-99.999)
failures = []


def check(condition, about):
    if not condition:
        failures.append(about)
        print("FAILED:", about)


def read_table(folder):
    """The extract table from its text: years, longitudes, latitudes, values[cell][year]."""
    with open(os.path.join(folder, "Gridharvest.out")) as table:
        lines = table.read().splitlines()
    rows = int(lines[0][8:15])
    years = [int(word) for word in lines[2].split()[2:]]
    lon, lat, values = [], [], []
    for line in lines[3:3 + rows]:
        words = line.split()
        lon.append(np.float32(float(words[0])))
        lat.append(np.float32(float(words[1])))
        values.append([np.float32(float(word)) for word in words[2:]])
    return years, np.array(lon), np.array(lat), np.array(values, dtype=np.float32).reshape(
        rows, len(years))


def read_average(folder):
    """The regional average from its text: years and means."""
    with open(os.path.join(folder, "Gridharvest.ave")) as average:
        lines = average.read().splitlines()[1:]
    return [int(line.split()[0]) for line in lines], np.array(
        [np.float32(float(line.split()[1])) for line in lines], dtype=np.float32)


def export(program, folder, *arguments):
    done = subprocess.run([program, *arguments], cwd=folder, capture_output=True, text=True)
    check(done.returncode == 0, f"export {arguments} exit {done.returncode}: {done.stderr}")


def compare_csv(folder, years, lon, lat, values, average_years, means):
    with open(os.path.join(folder, "r.csv"), newline="") as text:
        records = list(csv.reader(text))
    check(records[0] == ["cell", "lon", "lat", "year", "value"], f"CSV header {records[0]}")
    body = records[1:]
    check(len(body) == values.size, f"CSV has {len(body)} records for {values.size} values")
    wrong = 0
    for index, record in enumerate(body[:values.size]):
        c, k = divmod(index, len(years))
        expected_value = "" if values[c, k] == MISSING else values[c, k]
        got_value = "" if record[4] == "" else np.float32(float(record[4]))
        same = (int(record[0]) == c + 1 and np.float32(float(record[1])) == lon[c]
                and np.float32(float(record[2])) == lat[c] and int(record[3]) == years[k]
                and got_value == expected_value)
        if not same:
            wrong += 1
            if wrong <= 3:
                print("  record", index + 2, record, "expected cell", c + 1, lon[c], lat[c],
                      years[k], expected_value)
    check(wrong == 0, f"{wrong} CSV records differ from the table")

    with open(os.path.join(folder, "r-average.csv"), newline="") as text:
        records = list(csv.reader(text))
    check(records[0] == ["year", "cells", "value"], f"average CSV header {records[0]}")
    cells = (values != MISSING).sum(axis=0)
    expected = [[str(y), str(n), "" if m == MISSING else m]
                for y, n, m in zip(average_years, cells, means)]
    got = [[r[0], r[1], "" if r[2] == "" else np.float32(float(r[2]))] for r in records[1:]]
    check(got == expected, "the average CSV differs from the average file and the table")


def compare_netcdf(folder, years, lon, lat, values, means):
    masked = np.where(values == MISSING, np.nan, values)
    average = np.where(means == MISSING, np.nan, means)
    with xr.open_dataset(os.path.join(folder, "r.nc")) as data:
        check(data.pdsi.dims == ("cell", "time"), f"pdsi dimensions {data.pdsi.dims}")
        check(np.array_equal(data.pdsi.values, masked, equal_nan=True),
              "xarray: pdsi differs from the table")
        check(np.array_equal(data.pdsi_average.values, average, equal_nan=True),
              "xarray: pdsi_average differs from the average")
        check(list(data.time.dt.year.values) == years, "xarray: time does not decode to the years")
        check(list(data.year.values) == years, "xarray: year differs")
        check(np.array_equal(data.lon.values, lon) and np.array_equal(data.lat.values, lat),
              "xarray: positions differ")
        check(list(data.cell.values) == list(range(1, len(lon) + 1)), "xarray: cell numbers")
        # The coordinates attribute makes lat and lon coordinates of the series.
        check({"lat", "lon"} <= set(data.pdsi.coords), f"pdsi coordinates {list(data.pdsi.coords)}")
    with netCDF4.Dataset(os.path.join(folder, "r.nc")) as data:
        check(data.data_model == "NETCDF4_CLASSIC", f"data model {data.data_model}")
        check(data["pdsi"].filters()["zlib"], "pdsi is not deflated")
        pdsi = data["pdsi"][:]
        check(np.array_equal(np.ma.filled(pdsi.astype(np.float64), np.nan),
                             masked.astype(np.float64), equal_nan=True),
              "netCDF4: pdsi differs from the table")
        check(data.Conventions == "CF-1.8" and data.featureType == "timeSeries",
              "Conventions or featureType")
        check(data["cell"].cf_role == "timeseries_id", "cf_role")


def whole_run(gridharvest, exporter, examples, work):
    folder = os.path.join(work, "run")
    os.makedirs(folder)
    for name in ("grid.txt", "recon.txt"):
        shutil.copy(os.path.join(examples, name), folder)
    # The whole globe and every year (the early ones have cells without values), the extract
    # table and the regional average.
    answers = "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\nn\n3\n\n"
    done = subprocess.run([gridharvest], cwd=folder, input=answers, capture_output=True,
                          text=True)
    if done.returncode != 0:
        print("FAILED: the run of the sample atlas:", done.stdout[-500:], done.stderr)
        sys.exit(1)
    export(exporter, folder, "--csv", "r.csv", "--netcdf", "r.nc")
    years, lon, lat, values = read_table(folder)
    average_years, means = read_average(folder)
    check(average_years == years, "the run's average and table years differ")
    check((values == MISSING).any() and (values != MISSING).any(),
          "the sample run has both values and missing marks")
    compare_csv(folder, years, lon, lat, values, average_years, means)
    compare_netcdf(folder, years, lon, lat, values, means)
    return folder, years, values


def readme_examples(readme, folder, years, values):
    """Runs the README's example for each of pandas, xarray and R on the run's files, each
    followed by lines that check what it read against the table."""
    with open(readme) as text:
        lines = text.read().splitlines()
    section = lines.index("## Taking results to R and Python: gridharvest-export")
    examples = {}
    for tool in ("pandas", "xarray", "R"):
        at = next(i for i in range(section, len(lines)) if lines[i].startswith(f"**{tool}**"))
        while not lines[at].startswith("    "):
            at += 1
        code = []
        while at < len(lines) and lines[at].startswith("    "):
            code.append(lines[at][4:])
            at += 1
        examples[tool] = "\n".join(code)
    for name in ("r.csv", "r-average.csv", "r.nc"):
        shutil.copy(os.path.join(folder, name), os.path.join(folder, name.replace("r", "results", 1)))
    cells, count = values.shape
    # A value of the table that is not missing, its cell and year position (1-based).
    c, k = (int(i) for i in np.argwhere(values != MISSING)[-1])
    value = float(values[c, k])

    def run(tool, command, code):
        done = subprocess.run(command + [code], cwd=folder, capture_output=True, text=True)
        check(done.returncode == 0,
              f"README's {tool} example: exit {done.returncode}: {done.stderr[-800:]}")

    python = sys.executable
    run("pandas", [python, "-c"], examples["pandas"] + f"""
import numpy
assert len(series) == {cells * count}, len(series)
assert series.value.isna().sum() == {(values == MISSING).sum()}, series.value.isna().sum()
# The CSV's digits read as doubles; as single precision they are the table's value.
assert numpy.float32(series.value.iloc[{c * count + k}]) == numpy.float32({value!r})
""")
    run("xarray", [python, "-c"], examples["xarray"] + f"""
assert data.pdsi.shape == ({cells}, {count}) and list(data.year.values) == {years}
assert float(data.pdsi.isel(cell={c}, year={k})) == {value!r}
""")
    if not shutil.which("Rscript"):
        print("note: Rscript is not installed; the README's R example was not run")
        return
    run("R", ["Rscript", "-e"], examples["R"] + f"""
stopifnot(nrow(series) == {cells * count}, sum(is.na(series$value)) == {(values == MISSING).sum()})
stopifnot(all(dim(pdsi) == c({count}, {cells})), length(years) == {count})
stopifnot(pdsi[{k + 1}, {c + 1}] == {value!r}, sum(is.na(pdsi)) == {(values == MISSING).sum()})
""")


def early_years(exporter, work):
    """Years before the Gregorian reform, year 0 and before, decoded by xarray and CDO."""
    folder = os.path.join(work, "early")
    os.makedirs(folder)
    years = [-50, 0, 1, 1500, 1582, 2000]
    with open(os.path.join(folder, "Gridharvest.out"), "w") as table:
        table.write(f" nrows =      1\n ncols = {len(years) + 2:6d}\n lon  lat ")
        table.write(" ".join(str(y) for y in years) + "\n")
        table.write("  10.0  20.0 " + " ".join(f"{0.5 * k:.3f}" for k in range(len(years))) + "\n")
    with open(os.path.join(folder, "Gridharvest.ave"), "w") as average:
        average.write("  10.0  20.0\n")
        for k, year in enumerate(years):
            average.write(f"{year:5d}\t{0.5 * k:10.4f}\n")
    export(exporter, folder, "--netcdf", "r.nc")
    with xr.open_dataset(os.path.join(folder, "r.nc")) as data:
        decoded = [int(y) for y in data.time.dt.year.values]
        check(decoded == years, f"xarray decodes the years as {decoded}")
        check([t.month for t in data.time.values] == [1] * len(years), "time is not 1 January")
    if shutil.which("cdo"):
        done = subprocess.run(["cdo", "-s", "showyear", os.path.join(folder, "r.nc")],
                              capture_output=True, text=True)
        decoded = [int(y) for y in done.stdout.split()]
        check(decoded == years, f"CDO decodes the years as {decoded}: {done.stderr}")
    else:
        print("note: cdo is not installed; the years were decoded by xarray alone")


def main():
    gridharvest, exporter, examples = (os.path.realpath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as work:
        folder, years, values = whole_run(gridharvest, exporter, examples, work)
        readme_examples(os.path.join(os.path.dirname(examples), "README.md"), folder, years,
                        values)
        early_years(exporter, work)
    if failures:
        sys.exit(1)
    print("roundtrip: every check passed")


if __name__ == "__main__":
    main()

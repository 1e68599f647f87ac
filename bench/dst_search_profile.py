#!/usr/bin/env python3
"""Where the DST encoder's time goes on one core, stage by stage, measured in
instructions under callgrind (valgrind), which does not depend on the
machine's load.

For each build folder it codes the same generated input with
`velnomar-devtool dst-encode --threads 1 --level L` under callgrind and sums
the instructions each function executes itself (inlined code counts to the
function it was inlined into) into the stages of the search: bit analysis
and autocorrelation, filter design, running the candidates' filters
(prediction), probability tables and side-information costs, arithmetic
coding of the frames written, the decode-back check, and the rest. It prints
millions of instructions per frame, per stage and in total, one column per
build, and the ratio of the first build to each other one.

usage: dst_search_profile.py --build DIR [--build DIR ...] [--channels 2 6]
                             [--levels max turbo] [--frames N]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# The stage of a function, by its name; the first pattern that matches wins.
STAGES = [
    ("decode-back check", r"decode_bits|dst_decoder_decode_frame|decode_dst_frame|verify_encoded_frame|ArithDecoder|BitLoop"),
    ("bit analysis", r"word_pass|windowed|differing_pairs|ramp_correction|dst_autocorrelation|pack_words|load_edges|word_window"),
    ("filter design", r"levinson|design_filter|design_predictor|finish_predictor|quantise_predictor|smooth_predictor|design_from_sum|predictor_of_sum|cholesky|covariance"),
    ("prediction", r"predict_channel|run_tables|run_filter|run_direct|phase_tables|build_filter_lookup|build_prediction_tables|build_all_taps|build_byte_table|build_far_taps|expand_byte_table|far_sums|count_prediction|count_errors|predict_frame|lookup_tables|lookup_coefficients"),
    ("tables and costs", r"make_probability_table|make_filter_tables|table_coding_cost|write_frame_header|write_coded_table|write_value_set|write_filter|write_table|frame_header_fixed_bits|Search::evaluate|coefficient_bits|table_bits|code_lengths|from_residuals"),
    ("arithmetic coding", r"finish_frame|WideArithEncoder|ArithEncoder|encode_channels|encode_interleaved|dst_write_frame|write_predicted_frame|store_plain|write_plain_frame"),
]


def generate(devtool, work, channels, frames):
    path = os.path.join(work, f"in{channels}.dff")
    if not os.path.exists(path):
        subprocess.run([devtool, "dsd-gen", "--channels", str(channels), "--seconds", f"{frames / 75:.4f}",
                        "--signal", "music", "--seed", str(channels), path], check=True, stdout=subprocess.DEVNULL)
    return path


def profile(devtool, source, level, work):
    out = os.path.join(work, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", devtool, "dst-encode",
                    "--threads", "1", "--level", level, source, os.path.join(work, "coded.dff")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", out], check=True,
                          capture_output=True, text=True).stdout
    frames = None
    totals = {name: 0 for name, _ in STAGES}
    totals["other"] = 0
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+) \([^)]*\)\s+(.*)$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        cost = int(m.group(1).replace(",", ""))
        fn = m.group(2)
        for name, pattern in STAGES:
            if re.search(pattern, fn):
                totals[name] += cost
                break
        else:
            totals["other"] += cost
    return totals


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", required=True)
    ap.add_argument("--channels", type=int, nargs="+", default=[2, 6])
    ap.add_argument("--levels", nargs="+", default=["max", "turbo"])
    ap.add_argument("--frames", type=int, default=12)
    args = ap.parse_args()
    devtools = [os.path.join(os.path.abspath(b), "tools", "velnomar-devtool") for b in args.build]
    names = [os.path.basename(os.path.dirname(os.path.abspath(b))) for b in args.build]
    with tempfile.TemporaryDirectory(prefix="dst-profile-") as work:
        for channels in args.channels:
            source = generate(devtools[0], work, channels, args.frames)
            for level in args.levels:
                results = [profile(d, source, level, work) for d in devtools]
                print(f"== {channels} channels, level {level}: million instructions per frame ({args.frames} frames)")
                print(f"{'stage':<20}" + "".join(f"{n:>14}" for n in names))
                stages = [name for name, _ in STAGES] + ["other"]
                for stage in stages + ["total"]:
                    values = [sum(r.values()) if stage == "total" else r[stage] for r in results]
                    row = "".join(f"{v / args.frames / 1e6:14.2f}" for v in values)
                    ratio = "".join(f"  x{values[0] / v:.2f}" if v else "   -" for v in values[1:])
                    print(f"{stage:<20}{row}{ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

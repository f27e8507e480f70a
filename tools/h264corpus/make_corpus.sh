#!/bin/bash
# Builds the H.264 test corpus: x264 streams over a table of options, each with ffmpeg's reference
# outputs next to it:
#   NAME.264  the Annex B stream
#   NAME.hdr  parameter-set and slice-header fields from ffmpeg's trace_headers, "name value" per line
#   NAME.mb   per picture and macroblock row, QP and type from ffmpeg's -debug mb_type+qp
#   NAME.md5  per picture the MD5 of -f framemd5 -pix_fmt yuv420p
# Usage: make_corpus.sh OUTDIR  (needs x264, ffmpeg, python3)
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,/^# Usage/s/^# \{0,1\}//p' "$0"; exit 0 ;;
  '' | -*) echo "usage: make_corpus.sh OUTDIR (--help for more)" >&2; exit 2 ;;
esac
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Fields the decoder's trace prints, in the names ffmpeg's trace_headers uses.
fields="profile_idc constraint_set0_flag constraint_set1_flag constraint_set2_flag level_idc seq_parameter_set_id
log2_max_frame_num_minus4 pic_order_cnt_type log2_max_pic_order_cnt_lsb_minus4 max_num_ref_frames
gaps_in_frame_num_allowed_flag pic_width_in_mbs_minus1 pic_height_in_map_units_minus1 frame_mbs_only_flag
direct_8x8_inference_flag frame_cropping_flag vui_parameters_present_flag pic_parameter_set_id
entropy_coding_mode_flag bottom_field_pic_order_in_frame_present_flag num_slice_groups_minus1
num_ref_idx_l0_default_active_minus1 num_ref_idx_l1_default_active_minus1 weighted_pred_flag weighted_bipred_idc
pic_init_qp_minus26 pic_init_qs_minus26 chroma_qp_index_offset deblocking_filter_control_present_flag
constrained_intra_pred_flag redundant_pic_cnt_present_flag first_mb_in_slice slice_type frame_num idr_pic_id
pic_order_cnt_lsb delta_pic_order_cnt_bottom redundant_pic_cnt num_ref_idx_active_override_flag
num_ref_idx_l0_active_minus1 ref_pic_list_modification_flag_l0 modification_of_pic_nums_idc
abs_diff_pic_num_minus1 long_term_pic_num no_output_of_prior_pics_flag long_term_reference_flag
adaptive_ref_pic_marking_mode_flag memory_management_control_operation difference_of_pic_nums_minus1
long_term_frame_idx max_long_term_frame_idx_plus1 slice_qp_delta disable_deblocking_filter_idc
slice_alpha_c0_offset_div2 slice_beta_offset_div2"

source_clip() {  # size frames -> raw yuv420p with texture and motion
  local size=$1 frames=$2 f=$tmp/src_$1_$2.yuv
  [ -f "$f" ] || ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25,noise=alls=5:allf=t" \
      -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$f"
  echo "$f"
}

pan_clip() {  # a fast diagonal pan over a detailed picture
  local size=$1 frames=$2 f=$tmp/pan_$1_$2.yuv w=${1%x*} h=${1#*x}
  [ -f "$f" ] || ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1024x768:rate=25" \
      -vf "noise=alls=5:allf=t,crop=$w:$h:x='min(n*23,1024-$w)':y='min(n*13,768-$h)'" -frames:v "$frames" -pix_fmt yuv420p \
      -f rawvideo "$f"
  echo "$f"
}

references() {  # NAME: writes .hdr .mb .md5 from ffmpeg
  local n=$out/$1
  ffmpeg -nostdin -nostats -hide_banner -i "$n.264" -c copy -bsf:v trace_headers -f null - 2>&1 |
    awk -v fields="$fields" '
      BEGIN { split(fields, f, /[ \n]+/); for (i in f) keep[f[i]] = 1 }
      /Packet:/ { started = 1 }
      started && /\] [0-9]+ +[a-z_0-9]+ +[01]+ = -?[0-9]+$/ {
        name = $5; value = $NF
        if (name in keep) { if (name == "slice_type") value = value % 5; print name, value }
      }' >"$n.hdr"
  ffmpeg -nostdin -nostats -hide_banner -threads 1 -debug mb_type+qp -i "$n.264" -f null - 2>&1 |
    sed -n '/^Stream mapping:/,$ s/^\[h264 @ [0-9a-fx]*\] \(\([ 0-9][0-9][iIS>][ +|-] \)\+\)$/\1/p' >"$n.mb"
  ffmpeg -nostdin -loglevel error -threads 1 -i "$n.264" -f framemd5 -pix_fmt yuv420p - |
    awk '!/^#/ { print $6 }' >"$n.md5"
}

stream() {  # NAME SOURCE SIZE -- x264 options
  local name=$1 src=$2 size=$3
  shift 3
  x264 --quiet --profile baseline --input-res "$size" --fps 25 "$@" -o "$out/$name.264" "$src" 2>/dev/null
  references "$name"
  printf '%-22s %8d bytes  %s\n' "$name" "$(stat -c %s "$out/$name.264")" "$*"
}

s176=$(source_clip 176x144 12)
s352=$(source_clip 352x288 8)
stream baseline_176      "$s176" 176x144
stream ref1              "$s176" 176x144 --ref 1
stream ref3              "$s176" 176x144 --ref 3
stream ref16             "$s176" 176x144 --ref 16 --keyint 6
stream slices4           "$s352" 352x288 --slices 4
stream intra_refresh     "$s176" 176x144 --intra-refresh --keyint 6
stream keyint1           "$s176" 176x144 --keyint 1 --frames 4
stream deblock_m6        "$s176" 176x144 --deblock -6:-6
stream deblock_p6        "$s176" 176x144 --deblock 6:6
stream no_deblock        "$s176" 176x144 --no-deblock
stream qp1               "$s176" 176x144 --qp 1 --frames 2
stream qp51              "$s176" 176x144 --qp 51
stream chroma_qp_m12     "$s176" 176x144 --chroma-qp-offset -12
stream chroma_qp_p12     "$s176" 176x144 --chroma-qp-offset 12
stream frame_num_wrap    "$(source_clip 176x144 24)" 176x144 --ref 4 --partitions all
stream partitions_pan    "$(pan_clip 176x144 12)" 176x144 --partitions all --subme 9 --ref 4 --merange 32
stream constrained_intra "$s176" 176x144 --constrained-intra --intra-refresh --keyint 8
stream zerolatency       "$s352" 352x288 --tune zerolatency --threads 4 --sliced-threads
stream size_352          "$s352" 352x288 --bitrate 600
stream size_704          "$(source_clip 704x576 3)" 704x576 --bitrate 700
stream size_1280         "$(source_clip 1280x720 2)" 1280x720 --bitrate 900

# Main profile within the supported syntax: CAVLC, P slices only, no weighted prediction.
x264 --quiet --profile main --no-cabac --bframes 0 --weightp 0 --input-res 176x144 --fps 25 -o "$out/main_cavlc.264" "$s176" 2>/dev/null
references main_cavlc

# OpenH264 writes what x264's baseline streams lack: long-term references with adaptive marking
# (operations 1, 4 and 6) and list reordering (idc 0 and 2), slices with deblocking idc 2, and
# pictures that are not references.
g++ -O1 -o "$tmp/openh264_enc" "$here/openh264_enc.cpp" -lopenh264
oh() {  # NAME SLICES LTR IDC REFS SCREEN LAYERS
  "$tmp/openh264_enc" "$s176" 176 144 12 "$out/$1.264" "$2" "$3" "$4" "$5" "$6" "${7:-1}" 2>/dev/null
  references "$1"
  printf '%-22s %8d bytes  openh264 %s\n' "$1" "$(stat -c %s "$out/$1.264")" "slices $2 ltr $3 idc $4 refs $5 screen $6 layers ${7:-1}"
}
oh openh264_ltr 2 1 2 4 0
oh openh264_reorder 1 1 1 4 1
oh openh264_idc2 3 0 2 2 0
oh openh264_nonref 1 0 0 2 0 3   # temporal layers: pictures with nal_ref_idc 0
oh openh264_ltr_layers 2 1 2 4 0 2

# Motion vectors far beyond the picture, written with the decoder tests' stream builder.
builder=$here/../../tests/native/h264
g++ -std=c++17 -O1 -I"$builder" -o "$tmp/far_vectors" "$here/far_vectors.cpp" "$builder/h264_stream_builder.cpp"
"$tmp/far_vectors" "$out/far_vectors.264"
references far_vectors

# Syntax the decoder refuses (its slices give -1): only ffmpeg's pictures, which the ones decoded before
# the refusal must equal.
refused() {  # NAME -- x264 options
  local name=$1
  shift
  x264 --quiet --input-res 176x144 --fps 25 --frames 4 "$@" -o "$out/refused_$name.264" "$s176" 2>/dev/null
  ffmpeg -nostdin -loglevel error -threads 1 -i "$out/refused_$name.264" -f framemd5 -pix_fmt yuv420p - |
    awk '!/^#/ { print $6 }' >"$out/refused_$name.md5"
}
refused cabac --profile main --bframes 0
refused bframes --profile main --no-cabac --bframes 2
refused weightp --profile main --no-cabac --bframes 0 --weightp 2
refused transform8x8 --profile high --no-cabac --bframes 0 --8x8dct
# A PPS matrix with every list left out under an SPS without one: the default lists, which are not flat.
refused cqm_jvt --profile high --no-cabac --bframes 0 --no-8x8dct --cqm jvt

# Slices of one picture with deblocking idc 2 and 0 and their own offsets.
x264 --quiet --profile baseline --input-res 352x288 --fps 25 --slices 4 --frames 4 -o "$tmp/sl.264" "$s352" 2>/dev/null
python3 "$here/slice_rewrite.py" "$tmp/sl.264" "$out/deblock_idc2.264"
references deblock_idc2
printf '%-22s %8d bytes  %s\n' deblock_idc2 "$(stat -c %s "$out/deblock_idc2.264")" "slices 4, idc 2/0 alternating"
du -sh "$out"

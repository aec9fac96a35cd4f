# Sourced by the sanitizer stages: prints every report a sanitized process left in a folder,
# and tells whether there were any.
#   sanitizer_reports FOLDER NAME   exit status 1 when the folder holds a report, else 0
sanitizer_reports() {
    local folder=$1 name=$2 f
    compgen -G "$folder/*" >/dev/null || return 0
    echo "$name reports:" >&2
    for f in "$folder"/*; do
        echo "---- $(basename "$f")" >&2
        cat "$f" >&2
    done
    return 1
}

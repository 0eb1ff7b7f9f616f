"""What /proc says of a process."""


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (state, parent,
    group, session...), which may itself hold spaces and parentheses; None
    once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None

-- Zorvik team store, version 2: the call-backs. One per company at most, keyed by its
-- record number: the date and time (UTC+8, the journal's time, to the minute) at which the
-- team means to call it again, who set it and when. Setting and clearing go through
-- apply_callback_change, once per change id (applied_changes), and wake every open program.

CREATE TABLE callbacks (
    record_no  bigint PRIMARY KEY CHECK (record_no BETWEEN 0 AND 4294967295),
    due        timestamp(0) without time zone NOT NULL
               CHECK (due = date_trunc('minute', due)),
    set_by     text NOT NULL DEFAULT current_user,
    set_at     timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX callbacks_due ON callbacks (due, record_no);

CREATE TRIGGER callbacks_changed AFTER INSERT OR UPDATE OR DELETE ON callbacks
    FOR EACH STATEMENT EXECUTE FUNCTION notify_team_change();

-- Sets (p_due not null) or clears (p_due null) one company's call-back once. Returns
-- 'done' applied now, 'seen' this change_id was applied before (nothing done again).
CREATE FUNCTION apply_callback_change(p_change_id uuid, p_record_no bigint, p_due timestamp)
RETURNS text LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO applied_changes (change_id) VALUES (p_change_id) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        RETURN 'seen';
    END IF;
    IF p_due IS NULL THEN
        DELETE FROM callbacks WHERE record_no = p_record_no;
    ELSE
        INSERT INTO callbacks (record_no, due) VALUES (p_record_no, date_trunc('minute', p_due))
        ON CONFLICT (record_no) DO UPDATE
            SET due = excluded.due, set_by = current_user, set_at = now()
            WHERE callbacks.due IS DISTINCT FROM excluded.due;  -- the same time: kept as set
    END IF;
    RETURN 'done';
END $$;
